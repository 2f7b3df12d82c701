/*
 * Keeps one row per item kind (appointments, contacts, mail, tasks and notes). Each row ties the
 * kind's message type and store kind to its default folder, header loader and caption builder,
 * detail reader and layout, options catalogue, settings section, first-run fields and spoken
 * names. Callers find a row by message type or store kind and call through its function pointers.
 * Those loaders and readers look their own row up again by store kind, so each row's functions
 * must belong to that row's kind. firstRunSettings flattens the rows into the settings written on
 * first run.
 */
#include "items/itemkinds.h"

#include "common/valuetext.h"
#include "items/headerloaders.h"
#include "items/itemdetails.h"

namespace sonavell {

namespace {

// An item that lacks the property gives "", since an invalid QVariant converts to empty text.
QString text(const StoreItem &item, const char *name)
{
    return item.property(QLatin1String(name)).toString();
}

// An item with an empty subject gets an empty caption, and LoadHeaders then leaves it unlisted.
// The mail and appointment captions always hold a separator, so they are never empty.
QString subjectCaption(const StoreItem &item)
{
    return text(item, "Subject");
}

QString appointmentCaption(const StoreItem &item)
{
    // Subject, a space, then start and end joined by '-'. For example, "Review <start>-<end>",
    // with each date as DateToText writes it.
    return text(item, "Subject") + QLatin1Char(' ') +
           DateToText(item.property(QStringLiteral("Start")).toDateTime()) + QLatin1Char('-') +
           DateToText(item.property(QStringLiteral("End")).toDateTime());
}

QString mailCaption(const StoreItem &item)
{
    // Sender and subject joined by '-', so a mail with neither still gets the caption "-" and is
    // listed.
    return text(item, "SenderName") + QLatin1Char('-') + text(item, "Subject");
}

// Position i names row i, except a nameless row and the row left out.
QStringList catalogueOf(std::span<const DetailRow> layout, int leftOut = -1)
{
    // The list has exactly as many positions as the layout has rows, so position i lines up with
    // layout row i.
    QStringList names;
    names.reserve(static_cast<qsizetype>(layout.size()));
    for (size_t i = 0; i < layout.size(); ++i) {
        // An empty string marks a position the options dialog does not offer. For the note layout
        // with leftOut 2, position 2 is "" while the other named rows keep their names.
        const bool offered = layout[i].name && static_cast<int>(i) != leftOut;
        names.append(offered ? QString::fromLatin1(layout[i].name) : QString());
    }
    return names;
}

// The designated initializers must follow ItemKindRow's declaration order. C++ runs a
// function-local static's first-use initialization only once, even when several threads reach it
// together. The vector lives until the program exits, so row addresses and the spans made from it
// stay valid.
const std::vector<ItemKindRow> &rows()
{
    // Built on first use: the message types are other translation units' constants.
    static const std::vector<ItemKindRow> table{
        {
            .messageType = MessageTypes::Appointments,
            .storeKind = ItemKind::Appointment,
            .folder = DefaultFolder::Calendar,
            .rootCaption = MessageTypes::Appointments,
            .splashValue = 3,
            .splashStatus = QStringLiteral("Getting Appointment Folder Headings"),
            .headerLoader = GetAppointmentHeaders,
            .caption = appointmentCaption,
            .unreadProperty = QString(),
            .skipsReportsAndMarkup = false,
            .detailReader = LoadAppointmentDetails,
            .layout = AppointmentDetailLayout(),
            .pausesWhileReading = false,
            .keepsCurrentItem = true,
            .catalogue = catalogueOf(AppointmentDetailLayout()),
            .optionsName = QStringLiteral("Appointment Items"),
            .settingsSection = Section::AppointmentItems,
            .firstRunFields = {QStringLiteral("Subject"), QStringLiteral("Start"),
                               QStringLiteral("End"), QStringLiteral("Body")},
            .tagArtist = QStringLiteral("Organizer"),
            .tagDate = QStringLiteral("Start"),
            .rangeByTagDate = true,
            .spokenOne = QStringLiteral("appointment"),
            .spokenMany = QStringLiteral("appointments"),
            .commandName = QStringLiteral("appointments"),
        },
        {
            .messageType = MessageTypes::Contacts,
            .storeKind = ItemKind::Contact,
            .folder = DefaultFolder::Contacts,
            .rootCaption = MessageTypes::Contacts,
            .splashValue = 4,
            .splashStatus = QStringLiteral("Getting Contact Folder Headings"),
            .headerLoader = GetContactHeaders,
            .caption = subjectCaption,
            .unreadProperty = QString(),
            .skipsReportsAndMarkup = false,
            .detailReader = LoadContactDetails,
            .layout = ContactDetailLayout(),
            .pausesWhileReading = false,
            .keepsCurrentItem = true,
            .catalogue = catalogueOf(ContactDetailLayout()),
            .optionsName = QStringLiteral("Contact Items"),
            .settingsSection = Section::ContactItems,
            .firstRunFields = {QStringLiteral("FullName"), QStringLiteral("CompanyName"),
                               QStringLiteral("BusinessTelephoneNumber"),
                               QStringLiteral("Email1Address")},
            .tagArtist = QStringLiteral("FullName"),
            .tagDate = QStringLiteral("LastModificationTime"),
            .rangeByTagDate = false,
            .spokenOne = QStringLiteral("contact"),
            .spokenMany = QStringLiteral("contacts"),
            .commandName = QStringLiteral("contacts"),
        },
        {
            .messageType = MessageTypes::Mail,
            .storeKind = ItemKind::Mail,
            .folder = DefaultFolder::Inbox,
            .rootCaption = MessageTypes::Mail,
            .splashValue = 5,
            .splashStatus = QStringLiteral("Getting Inbox Folder Headings"),
            .headerLoader = GetInboxHeaders,
            .caption = mailCaption,
            .unreadProperty = QStringLiteral("UnRead"),
            .skipsReportsAndMarkup = true,
            .detailReader = LoadMailDetails,
            .layout = MailDetailLayout(),
            .pausesWhileReading = false,
            .keepsCurrentItem = true,
            .catalogue = catalogueOf(MailDetailLayout()),
            .optionsName = QStringLiteral("Mail Items"),
            .settingsSection = Section::MailItems,
            .firstRunFields = {QStringLiteral("SenderName"), QStringLiteral("Subject"),
                               QStringLiteral("Body")},
            .tagArtist = QStringLiteral("SenderName"),
            .tagDate = QStringLiteral("ReceivedTime"),
            .rangeByTagDate = true,
            .spokenOne = QStringLiteral("mail"),
            .spokenMany = QStringLiteral("mails"),
            .commandName = QStringLiteral("mail"),
        },
        {
            .messageType = MessageTypes::Tasks,
            .storeKind = ItemKind::Task,
            .folder = DefaultFolder::Tasks,
            .rootCaption = MessageTypes::Tasks,
            .splashValue = 6,
            .splashStatus = QStringLiteral("Getting Task Folder Headings"),
            .headerLoader = GetTaskHeaders,
            .caption = subjectCaption,
            .unreadProperty = QString(),
            .skipsReportsAndMarkup = false,
            .detailReader = LoadTaskDetails,
            .layout = TaskDetailLayout(),
            .pausesWhileReading = true,
            .keepsCurrentItem = true,
            .catalogue = catalogueOf(TaskDetailLayout()),
            .optionsName = QStringLiteral("Task Items"),
            .settingsSection = Section::TaskItems,
            .firstRunFields = {QStringLiteral("Subject"), QStringLiteral("Body"),
                               QStringLiteral("DueDate")},
            .tagArtist = QStringLiteral("Owner"),
            .tagDate = QStringLiteral("DueDate"),
            .rangeByTagDate = true,
            .spokenOne = QStringLiteral("task"),
            .spokenMany = QStringLiteral("tasks"),
            .commandName = QStringLiteral("tasks"),
        },
        {
            .messageType = MessageTypes::Notes,
            .storeKind = ItemKind::Note,
            .folder = DefaultFolder::Notes,
            .rootCaption = MessageTypes::Notes,
            .splashValue = 7,
            .splashStatus = QStringLiteral("Getting Notes Folder Headings"),
            .headerLoader = GetNoteHeaders,
            .caption = subjectCaption,
            .unreadProperty = QString(),
            .skipsReportsAndMarkup = false,
            .detailReader = LoadNoteDetails,
            .layout = NoteDetailLayout(),
            .pausesWhileReading = false,
            .keepsCurrentItem = false,
            // The colour (row 2) is read but not offered.
            .catalogue = catalogueOf(NoteDetailLayout(), 2),
            .optionsName = QStringLiteral("Note Items"),
            .settingsSection = Section::NoteItems,
            .firstRunFields = {QStringLiteral("Subject"), QStringLiteral("Body")},
            .tagArtist = QString(),
            .tagDate = QStringLiteral("LastModificationTime"),
            .rangeByTagDate = false,
            .spokenOne = QStringLiteral("note"),
            .spokenMany = QStringLiteral("notes"),
            .commandName = QStringLiteral("notes"),
        },
    };
    // The vector is never changed after it is built, so pointers handed out by ItemKindOf do not
    // dangle.
    return table;
}

} // namespace

std::span<const ItemKindRow> ItemKinds()
{
    // Rows come in table order: appointments, contacts, mail, tasks, notes.
    return rows();
}

const ItemKindRow *ItemKindOf(const MessageType &type)
{
    // The first row with this message type wins. A type no row carries gives null, which the
    // MessageType overload of LoadDetails turns into a failure.
    for (const ItemKindRow &kind : rows()) {
        if (kind.messageType == type)
            return &kind;
    }
    return nullptr;
}

const ItemKindRow *ItemKindOf(ItemKind storeKind)
{
    // The per-kind loaders and readers dereference this result without checking it. Each of the
    // five store kinds has a row, so they never get null.
    for (const ItemKindRow &kind : rows()) {
        if (kind.storeKind == storeKind)
            return &kind;
    }
    return nullptr;
}

std::vector<SettingValue> firstRunSettings(const QString &programFolder)
{
    // Each kind adds numbered keys "1" to n naming its first-run fields, then n under
    // Key::ItemCount, then its section's narration switches. For mail that is "1" SenderName, "2"
    // Subject, "3" Body, then ItemCount "3". The general settings come after all five kinds.
    std::vector<SettingValue> values;
    // The order of the settings layout's sections, not the tree's.
    for (ItemKind storeKind : {ItemKind::Mail, ItemKind::Contact, ItemKind::Appointment,
                               ItemKind::Task, ItemKind::Note}) {
        // Each kind in this list has a row, so the dereference never meets null.
        const ItemKindRow &kind = *ItemKindOf(storeKind);
        for (qsizetype i = 0; i < kind.firstRunFields.size(); ++i)
            values.push_back(
                {kind.settingsSection, QString::number(i + 1), kind.firstRunFields[i]});
        values.push_back(
            {kind.settingsSection, Key::ItemCount, QString::number(kind.firstRunFields.size())});
        // Only switches of this kind's section are taken here, so each one lands right after its
        // section's fields. A switch whose section matches no kind is not added.
        for (const SettingValue &s : narrationSwitches()) {
            if (s.section == kind.settingsSection)
                values.push_back(s);
        }
    }
    // The range-for keeps the returned temporary alive until the loop ends, so moving out of its
    // elements is sound.
    for (SettingValue &v : generalFirstRunSettings(programFolder))
        values.push_back(std::move(v));
    return values;
}

} // namespace sonavell
