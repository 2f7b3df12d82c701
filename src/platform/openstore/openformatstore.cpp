#include "platform/openstore/openformatstore.h"

#include "platform/ical/icalreader.h"
#include "platform/openstore/mimemail.h"
#include "platform/vcard/vcardreader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <libical/ical.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include <map>

namespace sonavell {

namespace {

constexpr qint64 kMaxItemFileSize = 256LL * 1024 * 1024;

QString makeEntryId(DefaultFolder folder, const QString &location)
{
    const QByteArray hash =
        QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
    return QStringLiteral("%1").arg(static_cast<int>(folder), 8, 16, QLatin1Char('0')).toUpper() +
           QString::fromLatin1(hash);
}

Result<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(file.errorString());
    if (file.size() > kMaxItemFileSize)
        return Result<QByteArray>::failure(QStringLiteral("file too large"));
    return Result<QByteArray>(file.readAll());
}

// ---- property tables ----
//
// One table per kind maps every published property name to what the format carries. A name
// whose reader is null is one the format has no field for: it reads as empty.

enum class FieldType { Text, Date, Bool, Int };

template <typename Item> struct Field
{
    const char *name;
    FieldType type;
    QVariant (*read)(const Item &);
};

// Lone surrogates and NULs come from broken input; neither belongs in spoken text.
QString cleanText(QString s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
    s.remove(QChar(0));
    return s;
}

// Outlook's own date range; anything outside it is a misread, not a date.
bool isPlausible(const QDateTime &d)
{
    return d.isValid() && d.date().year() >= 1601 && d.date().year() <= 4500;
}

QVariant typed(FieldType type, const QVariant &v)
{
    if (!v.isValid())
        return {};
    switch (type) {
    case FieldType::Text: {
        QString s = cleanText(v.toString());
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldType::Date: {
        const QDateTime d = v.toDateTime();
        return isPlausible(d) ? QVariant(d) : QVariant();
    }
    case FieldType::Bool:
        return QVariant(v.toBool());
    case FieldType::Int:
        return QVariant(v.toInt());
    }
    return {};
}

template <typename Item> class FieldTable
{
public:
    FieldTable(std::initializer_list<Field<Item>> fields) : m_fields(fields)
    {
        for (int i = 0; i < static_cast<int>(m_fields.size()); ++i)
            m_index.insert(QLatin1String(m_fields[i].name), i);
    }
    QVariant read(const Item &item, const QString &name) const
    {
        const auto it = m_index.constFind(name);
        if (it == m_index.constEnd())
            return {};
        const Field<Item> &f = m_fields[*it];
        return f.read ? typed(f.type, f.read(item)) : QVariant();
    }

private:
    std::vector<Field<Item>> m_fields;
    QHash<QString, int> m_index;
};

QString joinDisplay(const QList<mime::Mailbox> &boxes)
{
    QStringList names;
    for (const auto &b : boxes)
        names.append(b.display());
    return names.join(QStringLiteral("; "));
}

QStringList nonEmpty(const QStringList &list)
{
    QStringList out;
    for (const QString &s : list) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

// The subject without the reply and forward prefixes that mailers put before it.
QString normalizedSubject(const QString &subject)
{
    static const QRegularExpression prefix(
        QStringLiteral("^\\s*(re|fw|fwd|aw|wg|sv|vs|tr|antw|rif|r)\\s*(\\[\\d+\\])?\\s*:\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    QString s = subject;
    for (;;) {
        const auto m = prefix.match(s);
        if (!m.hasMatch() || m.capturedLength() == 0)
            break;
        s = s.mid(m.capturedLength());
    }
    return s.trimmed();
}

// Importance numbers: 0 low, 1 normal, 2 high.
int importanceOfPriority(int priority)
{
    if (priority >= 1 && priority <= 4)
        return 2;
    if (priority >= 6 && priority <= 9)
        return 0;
    return 1;
}

// ---- mail ----

struct MailState
{
    bool unread = false;
    bool flagged = false;
    qint64 size = 0;
    qint64 deliveredSecs = 0; // Maildir: the delivery time its file name begins with
    QString file;             // Maildir: the message's file

    // Made only when asked: local-time conversion takes a process-wide lock, which would
    // serialise the parallel folder reads.
    QDateTime modified() const
    {
        return file.isEmpty() ? QDateTime() : QFileInfo(file).lastModified();
    }
    QDateTime delivered() const
    {
        return deliveredSecs > 0 ? QDateTime::fromSecsSinceEpoch(deliveredSecs) : modified();
    }
};

class MimeItem : public StoreItem
{
public:
    MimeItem(mime::Message message, QString id, MailState state)
        : m_message(std::move(message)), m_id(std::move(id)), m_state(std::move(state))
    {
    }
    ItemKind kind() const override { return m_message.kind(); }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return m_message.subject(); }
    QVariant property(const QString &name) const override;

    const mime::Message &message() const { return m_message; }
    const MailState &state() const { return m_state; }

private:
    mime::Message m_message;
    QString m_id;
    MailState m_state;
};

int mailImportance(const mime::Message &m)
{
    const QString importance = m.header("Importance").toLower();
    if (importance.startsWith(QLatin1String("low")))
        return 0;
    if (importance.startsWith(QLatin1String("normal")))
        return 1;
    if (importance.startsWith(QLatin1String("high")))
        return 2;
    const QString xPriority = m.header("X-Priority");
    if (!xPriority.isEmpty() && xPriority.at(0).isDigit()) {
        const int p = xPriority.at(0).digitValue();
        if (p == 1 || p == 2)
            return 2;
        if (p == 4 || p == 5)
            return 0;
        if (p == 3)
            return 1;
    }
    const QString ms = m.header("X-MSMail-Priority").toLower();
    if (ms.startsWith(QLatin1String("high")))
        return 2;
    if (ms.startsWith(QLatin1String("low")))
        return 0;
    const QString priority = m.header("Priority").toLower();
    if (priority.startsWith(QLatin1String("urgent")))
        return 2;
    if (priority.startsWith(QLatin1String("non-urgent")))
        return 0;
    return 1;
}

int mailSensitivity(const mime::Message &m)
{
    const QString s = m.header("Sensitivity").toLower();
    if (s == QLatin1String("personal"))
        return 1;
    if (s == QLatin1String("private"))
        return 2;
    if (s == QLatin1String("company-confidential"))
        return 3;
    return 0;
}

QDateTime receivedTime(const MimeItem &item)
{
    // The top Received line is the last hop: the user's own server taking the mail in.
    const QStringList received = item.message().headers("Received");
    if (!received.isEmpty()) {
        const QString &line = received.constFirst();
        const qsizetype semicolon = line.lastIndexOf(QLatin1Char(';'));
        if (semicolon >= 0) {
            const QDateTime d = mime::ParseDate(line.mid(semicolon + 1));
            if (isPlausible(d))
                return d;
        }
    }
    if (const QDateTime delivered = item.state().delivered(); isPlausible(delivered))
        return delivered;
    return item.message().date();
}

QVariant headerDate(const mime::Message &m, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString v = m.header(name);
        if (!v.isEmpty())
            return mime::ParseDate(v);
    }
    return {};
}

bool headerSaysTrue(const mime::Message &m, const char *name)
{
    const QString v = m.header(name).toLower();
    return v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes");
}

QVariant conversationIndex(const mime::Message &m)
{
    const QByteArray raw = QByteArray::fromBase64(m.header("Thread-Index").toLatin1());
    if (raw.isEmpty())
        return {};
    return QString::fromLatin1(raw.toHex().toUpper());
}

using MimeField = Field<MimeItem>;
using MT = FieldType;

const FieldTable<MimeItem> &mailTable()
{
    static const FieldTable<MimeItem> table{
        {"AlternateRecipientAllowed", MT::Bool, nullptr},
        {"AutoForwarded", MT::Bool,
         [](const MimeItem &i) -> QVariant {
             const mime::Message &m = i.message();
             return headerSaysTrue(m, "Autoforwarded") ||
                    headerSaysTrue(m, "X-MS-Exchange-Organization-AutoForwarded") ||
                    m.header("Auto-Submitted")
                        .toLower()
                        .startsWith(QLatin1String("auto-forwarded"));
         }},
        {"BCC", MT::Text,
         [](const MimeItem &i) -> QVariant { return joinDisplay(i.message().bcc()); }},
        {"BillingInformation", MT::Text, nullptr},
        {"Body", MT::Text, [](const MimeItem &i) -> QVariant { return i.message().body(); }},
        {"Categories", MT::Text,
         [](const MimeItem &i) -> QVariant {
             QStringList all;
             for (const QString &k : i.message().headers("Keywords"))
                 all += nonEmpty(k.split(QLatin1Char(',')));
             return all.join(QStringLiteral(", "));
         }},
        {"CC", MT::Text,
         [](const MimeItem &i) -> QVariant { return joinDisplay(i.message().cc()); }},
        {"Companies", MT::Text, nullptr},
        {"ConversationIndex", MT::Text,
         [](const MimeItem &i) -> QVariant { return conversationIndex(i.message()); }},
        {"ConversationTopic", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const QString topic = i.message().header("Thread-Topic");
             return topic.isEmpty() ? normalizedSubject(i.message().subject()) : topic;
         }},
        {"CreationTime", MT::Date,
         [](const MimeItem &i) -> QVariant {
             const QDateTime delivered = i.state().delivered();
             return isPlausible(delivered) ? delivered : receivedTime(i);
         }},
        {"DeferredDeliveryTime", MT::Date,
         [](const MimeItem &i) { return headerDate(i.message(), {"Deferred-Delivery"}); }},
        {"DeleteAfterSubmit", MT::Bool, nullptr},
        {"EntryID", MT::Text, [](const MimeItem &i) -> QVariant { return i.entryId(); }},
        {"ExpiryTime", MT::Date,
         [](const MimeItem &i) {
             return headerDate(i.message(), {"Expiry-Date", "Expires"});
         }},
        {"FlagDueBy", MT::Date,
         [](const MimeItem &i) { return headerDate(i.message(), {"Reply-By"}); }},
        {"FlagRequest", MT::Text,
         [](const MimeItem &i) -> QVariant { return i.message().header("X-Message-Flag"); }},
        // 0 no flag, 2 marked.
        {"FlagStatus", MT::Int,
         [](const MimeItem &i) -> QVariant { return i.state().flagged ? 2 : 0; }},
        {"HTMLBody", MT::Text,
         [](const MimeItem &i) -> QVariant { return i.message().htmlBody(); }},
        {"Importance", MT::Int,
         [](const MimeItem &i) -> QVariant { return mailImportance(i.message()); }},
        {"LastModificationTime", MT::Date,
         [](const MimeItem &i) -> QVariant { return i.state().modified(); }},
        {"Mileage", MT::Text, nullptr},
        {"NoAging", MT::Bool, nullptr},
        {"OriginatorDeliveryReportRequested", MT::Bool,
         [](const MimeItem &i) -> QVariant {
             return i.message().hasHeader("Return-Receipt-To") ||
                    i.message().hasHeader("Generate-Delivery-Report");
         }},
        {"ReadReceiptRequested", MT::Bool,
         [](const MimeItem &i) -> QVariant {
             return i.message().hasHeader("Disposition-Notification-To") ||
                    i.message().hasHeader("X-Confirm-Reading-To");
         }},
        {"ReceivedByEntryID", MT::Text, nullptr},
        {"ReceivedByName", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const QStringList to = i.message().headers("Delivered-To");
             return to.isEmpty() ? i.message().header("X-Original-To") : to.constFirst();
         }},
        {"ReceivedOnBehalfOfEntryID", MT::Text, nullptr},
        {"ReceivedOnBehalfOfName", MT::Text, nullptr},
        {"ReceivedTime", MT::Date, [](const MimeItem &i) -> QVariant { return receivedTime(i); }},
        {"RecipientReassignmentProhibited", MT::Bool, nullptr},
        {"ReplyRecipientNames", MT::Text,
         [](const MimeItem &i) -> QVariant { return joinDisplay(i.message().replyTo()); }},
        {"SaveSentMessageFolder", MT::Text, nullptr},
        {"SenderEmailAddress", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const auto from = i.message().from();
             return from.isEmpty() ? QString() : from.first().address;
         }},
        {"SenderName", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const auto from = i.message().from();
             return from.isEmpty() ? QString() : from.first().display();
         }},
        {"Sensitivity", MT::Int,
         [](const MimeItem &i) -> QVariant { return mailSensitivity(i.message()); }},
        // Everything in a mailbox was sent, except drafts saved as files.
        {"Sent", MT::Bool,
         [](const MimeItem &i) -> QVariant { return !headerSaysTrue(i.message(), "X-Unsent"); }},
        {"SentOn", MT::Date, [](const MimeItem &i) -> QVariant { return i.message().date(); }},
        {"SentOnBehalfOfName", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const auto from = i.message().from();
             return from.isEmpty() ? QString() : from.first().display();
         }},
        {"Size", MT::Int,
         [](const MimeItem &i) -> QVariant {
             return static_cast<int>(std::min<qint64>(i.state().size, INT_MAX));
         }},
        {"Subject", MT::Text, [](const MimeItem &i) -> QVariant { return i.message().subject(); }},
        {"Submitted", MT::Bool, nullptr},
        {"To", MT::Text,
         [](const MimeItem &i) -> QVariant { return joinDisplay(i.message().to()); }},
        {"UnRead", MT::Bool, [](const MimeItem &i) -> QVariant { return i.state().unread; }},
        {"VotingOptions", MT::Text, nullptr},
        {"VotingResponse", MT::Text, nullptr},
    };
    return table;
}

QVariant MimeItem::property(const QString &name) const
{
    return mailTable().read(*this, name);
}

// ---- calendar ----

QString firstLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return {};
}

class CalendarItem : public StoreItem
{
public:
    CalendarItem(ical::Component component, QString id)
        : m_c(std::move(component)), m_id(std::move(id))
    {
    }
    ItemKind kind() const override
    {
        switch (m_c.kind()) {
        case ical::ComponentKind::Event:
            return ItemKind::Appointment;
        case ical::ComponentKind::Todo:
            return ItemKind::Task;
        case ical::ComponentKind::Journal:
            break;
        }
        return ItemKind::Note;
    }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return subject(); }
    QVariant property(const QString &name) const override;

    const ical::Component &component() const { return m_c; }
    QString subject() const
    {
        const QString s = m_c.summary();
        if (!s.isEmpty() || m_c.kind() != ical::ComponentKind::Journal)
            return s;
        return firstLine(m_c.description());
    }

private:
    ical::Component m_c;
    QString m_id;
};

using CalField = Field<CalendarItem>;

QString joinAttendees(const ical::Component &c, bool resources,
                      std::initializer_list<ical::AttendeeRole> roles)
{
    const std::optional<ical::Attendee> organizer = c.organizer();
    QStringList names;
    for (const ical::Attendee &a : c.attendees()) {
        if (a.isResource != resources)
            continue;
        if (!resources && std::find(roles.begin(), roles.end(), a.role) == roles.end())
            continue;
        // The organizer often lists itself among the attendees.
        if (organizer && !a.address.isEmpty() &&
            a.address.compare(organizer->address, Qt::CaseInsensitive) == 0)
            continue;
        names.append(a.displayName());
    }
    return names.join(QStringLiteral("; "));
}

// CLASS: 0 normal, 2 private, 3 confidential; PUBLIC is the default.
QVariant classSensitivity(const QString &cls)
{
    if (cls == QLatin1String("PRIVATE"))
        return 2;
    if (cls == QLatin1String("CONFIDENTIAL"))
        return 3;
    return 0;
}

QDateTime lastModified(const ical::Component &c)
{
    const QDateTime d = c.dateTime("LAST-MODIFIED");
    // Without a METHOD, DTSTAMP is the time of the last revision.
    if (!d.isValid() && c.method().isEmpty())
        return c.dateTime("DTSTAMP");
    return d;
}

QVariant calendarSize(const CalendarItem &i)
{
    char *text = icalcomponent_as_ical_string_r(i.component().raw());
    if (!text)
        return {};
    const int size = static_cast<int>(qstrlen(text));
    icalmemory_free_buffer(text);
    return size;
}

// Fields every calendar kind shares.
#define SONAVELL_CALENDAR_COMMON                                                                   \
    CalField{"Body", MT::Text,                                                                     \
             [](const CalendarItem &i) -> QVariant { return i.component().description(); }},       \
        CalField{"Categories", MT::Text,                                                           \
                 [](const CalendarItem &i) -> QVariant {                                           \
                     return nonEmpty(i.component().categories()).join(QStringLiteral(", "));       \
                 }},                                                                               \
        CalField{                                                                                  \
            "CreationTime", MT::Date,                                                              \
            [](const CalendarItem &i) -> QVariant { return i.component().dateTime("CREATED"); }},  \
        CalField{"EntryID", MT::Text,                                                              \
                 [](const CalendarItem &i) -> QVariant { return i.entryId(); }},                   \
        CalField{"LastModificationTime", MT::Date,                                                 \
                 [](const CalendarItem &i) -> QVariant { return lastModified(i.component()); }},   \
        CalField                                                                                   \
    {                                                                                              \
        "Subject", MT::Text, [](const CalendarItem &i) -> QVariant { return i.subject(); }         \
    }

const FieldTable<CalendarItem> &eventTable()
{
    static const FieldTable<CalendarItem> table{
        SONAVELL_CALENDAR_COMMON,
        {"AllDayEvent", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return i.component().isAllDay(); }},
        {"BillingInformation", MT::Text, nullptr},
        {"Companies", MT::Text, nullptr},
        {"ConferenceServerAllowExternal", MT::Bool, nullptr},
        {"ConferenceServerAllowPassword", MT::Text, nullptr},
        {"ConversationIndex", MT::Text, nullptr},
        {"ConversationTopic", MT::Text,
         [](const CalendarItem &i) -> QVariant { return normalizedSubject(i.subject()); }},
        {"Duration", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const QDateTime s = i.component().start();
             const QDateTime e = i.component().end();
             if (!isPlausible(s) || !isPlausible(e))
                 return {};
             return static_cast<int>(std::clamp<qint64>(s.secsTo(e) / 60, 0, INT_MAX));
         }},
        {"End", MT::Date, [](const CalendarItem &i) -> QVariant { return i.component().end(); }},
        {"Importance", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             return importanceOfPriority(i.component().priority().value_or(0));
         }},
        {"IsOnlineMeeting", MT::Bool,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             return c.has("CONFERENCE") || c.has("X-MICROSOFT-SKYPETEAMSMEETINGURL") ||
                    c.has("X-GOOGLE-CONFERENCE") || c.has("X-MICROSOFT-ONLINEMEETINGCONFLINK");
         }},
        {"IsRecurring", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return i.component().isRecurring(); }},
        {"Location", MT::Text,
         [](const CalendarItem &i) -> QVariant { return i.component().text("LOCATION"); }},
        // 0 no meeting, 1 meeting, 5 cancelled meeting.
        {"MeetingStatus", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             if (c.attendees().isEmpty() && !c.organizer())
                 return 0;
             return c.status() == QLatin1String("CANCELLED") ? 5 : 1;
         }},
        {"Mileage", MT::Text, nullptr},
        {"NoAging", MT::Bool, nullptr},
        {"OptionalAttendees", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             return joinAttendees(
                 i.component(), false,
                 {ical::AttendeeRole::Optional, ical::AttendeeRole::NonParticipant});
         }},
        {"Organizer", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             const auto o = i.component().organizer();
             return o ? o->displayName() : QString();
         }},
        {"ReplyTime", MT::Date, nullptr},
        {"RequiredAttendees", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             return joinAttendees(i.component(), false,
                                  {ical::AttendeeRole::Required, ical::AttendeeRole::Chair});
         }},
        {"Resources", MT::Text,
         [](const CalendarItem &i) -> QVariant { return joinAttendees(i.component(), true, {}); }},
        {"ResponseRequested", MT::Bool,
         [](const CalendarItem &i) -> QVariant {
             const QList<ical::Attendee> all = i.component().attendees();
             return std::any_of(all.begin(), all.end(),
                                [](const ical::Attendee &a) { return a.rsvp; });
         }},
        {"ResponseStatus", MT::Int, nullptr},
        {"Sensitivity", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             return classSensitivity(i.component().classification());
         }},
        {"Size", MT::Int, calendarSize},
        {"Start", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().start(); }},
    };
    return table;
}

bool taskComplete(const ical::Component &c)
{
    return c.status() == QLatin1String("COMPLETED") || c.percentComplete().value_or(0) >= 100 ||
           c.has("COMPLETED");
}

// 0 not started, 1 in progress, 2 complete, 3 waiting on someone else, 4 deferred.
int taskStatus(const ical::Component &c)
{
    const QString s = c.status();
    if (taskComplete(c))
        return 2;
    if (s == QLatin1String("IN-PROCESS"))
        return 1;
    if (s == QLatin1String("CANCELLED"))
        return 4;
    if (s.isEmpty() && c.percentComplete().value_or(0) > 0)
        return 1;
    return 0;
}

bool isAssigned(const ical::Component &c)
{
    return c.organizer().has_value() && !c.attendees().isEmpty();
}

const FieldTable<CalendarItem> &todoTable()
{
    static const FieldTable<CalendarItem> table{
        SONAVELL_CALENDAR_COMMON,
        {"ActualWork", MT::Int, nullptr},
        {"BillingInformation", MT::Text, nullptr},
        {"CardData", MT::Text, nullptr},
        {"Companies", MT::Text, nullptr},
        {"Complete", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return taskComplete(i.component()); }},
        {"ContactNames", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             return nonEmpty(i.component().texts("CONTACT")).join(QStringLiteral("; "));
         }},
        {"Contacts", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             return nonEmpty(i.component().texts("CONTACT")).join(QStringLiteral("; "));
         }},
        {"ConversationIndex", MT::Text, nullptr},
        {"ConversationTopic", MT::Text,
         [](const CalendarItem &i) -> QVariant { return normalizedSubject(i.subject()); }},
        {"DateCompleted", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().dateTime("COMPLETED"); }},
        // 0 not delegated, 1 unknown, 2 accepted, 3 declined.
        {"DelegationState", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             if (!isAssigned(c))
                 return 0;
             const QString s = c.attendees().constFirst().status;
             return s == QLatin1String("ACCEPTED") ? 2 : s == QLatin1String("DECLINED") ? 3 : 1;
         }},
        {"Delegator", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             return isAssigned(c) ? c.organizer()->displayName() : QString();
         }},
        {"DueDate", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().due(); }},
        {"Importance", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             return importanceOfPriority(i.component().priority().value_or(0));
         }},
        {"IsRecurring", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return i.component().isRecurring(); }},
        {"Mileage", MT::Text, nullptr},
        {"NoAging", MT::Bool, nullptr},
        {"Ordinal", MT::Int, nullptr},
        {"Owner", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             const QList<ical::Attendee> all = i.component().attendees();
             return all.isEmpty() ? QString() : all.constFirst().displayName();
         }},
        // 1 delegated to someone, 2 the user's own.
        {"Ownership", MT::Int,
         [](const CalendarItem &i) -> QVariant { return isAssigned(i.component()) ? 1 : 2; }},
        {"PercentComplete", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             if (const auto p = c.percentComplete())
                 return std::clamp(*p, 0, 100);
             return taskComplete(c) ? 100 : 0;
         }},
        {"Role", MT::Text, nullptr},
        {"SchedulePlusPriority", MT::Text, nullptr},
        {"Sensitivity", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             return classSensitivity(i.component().classification());
         }},
        {"StartDate", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().start(); }},
        {"Status", MT::Int,
         [](const CalendarItem &i) -> QVariant { return taskStatus(i.component()); }},
        {"StatusOnCompletionRecipients", MT::Text, nullptr},
        {"StatusUpdateRecipients", MT::Text, nullptr},
        {"TeamTask", MT::Bool, nullptr},
        {"TotalWork", MT::Int, nullptr},
    };
    return table;
}

// Note colours: 0 blue, 1 green, 2 pink, 3 yellow, 4 white.
QVariant noteColor(const CalendarItem &i)
{
    const ical::Component &c = i.component();
    bool ok = false;
    const int number = c.text("X-OUTLOOK-COLOR").trimmed().toInt(&ok);
    if (ok && number >= 0 && number <= 4)
        return number;
    const QString css = c.text("COLOR").trimmed().toLower();
    if (css.isEmpty())
        return {};
    static const struct
    {
        const char *word;
        int color;
    } words[] = {{"blue", 0}, {"green", 1}, {"pink", 2}, {"yellow", 3}, {"white", 4}};
    for (const auto &w : words) {
        if (css.contains(QLatin1String(w.word)))
            return w.color;
    }
    return {};
}

const FieldTable<CalendarItem> &journalTable()
{
    static const FieldTable<CalendarItem> table{
        SONAVELL_CALENDAR_COMMON,
        {"Color", MT::Int, noteColor},
    };
    return table;
}

#undef SONAVELL_CALENDAR_COMMON

QVariant CalendarItem::property(const QString &name) const
{
    switch (m_c.kind()) {
    case ical::ComponentKind::Event:
        return eventTable().read(*this, name);
    case ical::ComponentKind::Todo:
        return todoTable().read(*this, name);
    case ical::ComponentKind::Journal:
        break;
    }
    return journalTable().read(*this, name);
}

// ---- contacts ----

struct Address
{
    QString pobox, street, city, state, postalCode, country, label;
    bool isEmpty() const
    {
        return pobox.isEmpty() && street.isEmpty() && city.isEmpty() && state.isEmpty() &&
               postalCode.isEmpty() && country.isEmpty() && label.isEmpty();
    }
    // The label as written, else the parts in the common postal order.
    QString full() const
    {
        if (!label.isEmpty())
            return label;
        QString cityLine = city;
        if (!state.isEmpty())
            cityLine += (cityLine.isEmpty() ? QString() : QStringLiteral(", ")) + state;
        if (!postalCode.isEmpty())
            cityLine += (cityLine.isEmpty() ? QString() : QStringLiteral(" ")) + postalCode;
        return nonEmpty({street, pobox, cityLine, country}).join(QLatin1Char('\n'));
    }
};

// What a card says, sorted into the mail client's contact fields once.
struct ContactView
{
    QString family, given, middle, prefix, suffix;
    QString fullName, company, department;
    QStringList emails;
    QHash<QString, QString> phones; // field name -> number
    Address business, home, other, mailing;
};

Address addressOf(const vcard::Property &adr)
{
    const QStringList c = adr.components();
    Address a;
    a.pobox = c.value(0).trimmed();
    a.street = nonEmpty({c.value(2), c.value(1)}).join(QLatin1Char('\n'));
    a.city = c.value(3).trimmed();
    a.state = c.value(4).trimmed();
    a.postalCode = c.value(5).trimmed();
    a.country = c.value(6).trimmed();
    for (const auto &p : adr.params) {
        if (p.first == QLatin1String("LABEL"))
            a.label = p.second.trimmed();
    }
    return a;
}

bool hasAnyType(const vcard::Property &p, std::initializer_list<const char *> types)
{
    const QStringList have = p.paramValues(QStringLiteral("TYPE"));
    for (const char *t : types) {
        if (have.contains(QLatin1String(t)))
            return true;
    }
    return false;
}

// The contact field a telephone number belongs in.
QString phoneField(const vcard::Property &tel)
{
    const bool work = hasAnyType(tel, {"WORK"});
    const bool home = hasAnyType(tel, {"HOME"});
    if (hasAnyType(tel, {"FAX"}))
        return work   ? QStringLiteral("BusinessFaxNumber")
               : home ? QStringLiteral("HomeFaxNumber")
                      : QStringLiteral("OtherFaxNumber");
    if (hasAnyType(tel, {"PAGER"}))
        return QStringLiteral("PagerNumber");
    if (hasAnyType(tel, {"CELL", "MOBILE", "X-MOBILE"}))
        return QStringLiteral("MobileTelephoneNumber");
    if (hasAnyType(tel, {"CAR"}))
        return QStringLiteral("CarTelephoneNumber");
    if (hasAnyType(tel, {"ISDN"}))
        return QStringLiteral("ISDNNumber");
    if (hasAnyType(tel, {"ASSISTANT", "X-ASSISTANT", "X-EVOLUTION-ASSISTANT"}))
        return QStringLiteral("AssistantTelephoneNumber");
    if (hasAnyType(tel, {"CALLBACK", "X-CALLBACK", "X-EVOLUTION-CALLBACK"}))
        return QStringLiteral("CallbackTelephoneNumber");
    if (hasAnyType(
            tel, {"COMPANY", "X-COMPANY", "X-EVOLUTION-COMPANY", "MAIN-NUMBER", "X-COMPANY-MAIN"}))
        return QStringLiteral("CompanyMainTelephoneNumber");
    if (hasAnyType(tel, {"RADIO", "X-RADIO", "X-EVOLUTION-RADIO"}))
        return QStringLiteral("RadioTelephoneNumber");
    if (hasAnyType(tel, {"TLX", "TELEX", "X-TELEX", "X-EVOLUTION-TELEX"}))
        return QStringLiteral("TelexNumber");
    if (hasAnyType(tel, {"TEXTPHONE", "TTYTDD", "X-TTYTDD", "X-EVOLUTION-TTYTDD"}))
        return QStringLiteral("TTYTDDTelephoneNumber");
    if (work)
        return QStringLiteral("BusinessTelephoneNumber");
    if (home)
        return QStringLiteral("HomeTelephoneNumber");
    if (tel.hasType(QStringLiteral("PREF")))
        return QStringLiteral("PrimaryTelephoneNumber");
    return QStringLiteral("OtherTelephoneNumber");
}

QString phoneNumber(const vcard::Property &tel)
{
    QString n = tel.text().trimmed();
    if (n.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        n = n.mid(4);
    return n;
}

ContactView viewOf(const vcard::Card &card)
{
    ContactView v;
    if (const vcard::Property *n = card.first(QStringLiteral("N"))) {
        const QStringList c = n->components();
        const auto part = [&](int i) {
            return c.value(i).split(QLatin1Char(',')).join(QLatin1Char(' ')).simplified();
        };
        v.family = part(0);
        v.given = part(1);
        v.middle = part(2);
        v.prefix = part(3);
        v.suffix = part(4);
    }
    const vcard::Property *fn = card.first(QStringLiteral("FN"));
    v.fullName = fn ? fn->text().simplified() : QString();
    if (v.fullName.isEmpty() && !(v.family + v.given + v.middle + v.prefix + v.suffix).isEmpty())
        v.fullName = card.displayName();
    if (const vcard::Property *org = card.first(QStringLiteral("ORG"))) {
        const QStringList c = nonEmpty(org->components());
        v.company = c.value(0);
        v.department = c.mid(1).join(QStringLiteral(", "));
    }
    for (const vcard::Property *e : card.all(QStringLiteral("EMAIL"))) {
        const QString address = e->text().trimmed();
        if (!address.isEmpty())
            v.emails.append(address);
    }
    QList<const vcard::Property *> tels = card.all(QStringLiteral("TEL"));
    tels += card.all(QStringLiteral("X-MS-TEL"));
    for (const vcard::Property *tel : tels) {
        const QString number = phoneNumber(*tel);
        if (number.isEmpty())
            continue;
        QString field = phoneField(*tel);
        if (v.phones.contains(field)) {
            if (field == QLatin1String("BusinessTelephoneNumber"))
                field = QStringLiteral("Business2TelephoneNumber");
            else if (field == QLatin1String("HomeTelephoneNumber"))
                field = QStringLiteral("Home2TelephoneNumber");
        }
        if (!v.phones.contains(field))
            v.phones.insert(field, number);
    }

    // Labels (3.0) belong to the address of the same type.
    const QList<const vcard::Property *> labels = card.all(QStringLiteral("LABEL"));
    const auto labelFor = [&](const char *type) {
        for (const vcard::Property *l : labels) {
            if (hasAnyType(*l, {type}))
                return l->text().trimmed();
        }
        return QString();
    };
    const vcard::Property *mailing = nullptr;
    const vcard::Property *postal = nullptr;
    const vcard::Property *firstAdr = nullptr;
    const vcard::Property *business = nullptr;
    const vcard::Property *home = nullptr;
    const vcard::Property *other = nullptr;
    for (const vcard::Property *adr : card.all(QStringLiteral("ADR"))) {
        if (addressOf(*adr).isEmpty())
            continue;
        if (!firstAdr)
            firstAdr = adr;
        if (!mailing && adr->hasType(QStringLiteral("PREF")))
            mailing = adr;
        if (!postal && hasAnyType(*adr, {"POSTAL"}))
            postal = adr;
        if (hasAnyType(*adr, {"WORK"})) {
            if (!business)
                business = adr;
        } else if (hasAnyType(*adr, {"HOME"})) {
            if (!home)
                home = adr;
        } else if (!other) {
            other = adr;
        }
    }
    if (business) {
        v.business = addressOf(*business);
        if (v.business.label.isEmpty())
            v.business.label = labelFor("WORK");
    }
    if (home) {
        v.home = addressOf(*home);
        if (v.home.label.isEmpty())
            v.home.label = labelFor("HOME");
    }
    if (other)
        v.other = addressOf(*other);
    // The mail client's own choice (1 home, 2 business, 3 other), else the preferred address.
    if (const vcard::Property *def = card.first(QStringLiteral("X-MS-OL-DEFAULT-POSTAL-ADDRESS"))) {
        const int which = def->text().trimmed().toInt();
        if (which == 1 && home)
            mailing = home;
        else if (which == 2 && business)
            mailing = business;
        else if (which == 3 && other)
            mailing = other;
    }
    if (!mailing)
        mailing = postal ? postal : firstAdr;
    if (mailing)
        v.mailing = mailing == business ? v.business
                    : mailing == home   ? v.home
                                        : addressOf(*mailing);
    return v;
}

// vCard dates: 19700102, 1981-04-23, 1985-03-14T00:00:00Z. A date without a year is no date.
QVariant cardDate(const QString &text)
{
    QString d = text.trimmed().section(QLatin1Char('T'), 0, 0);
    d.remove(QLatin1Char('-'));
    if (d.size() != 8)
        return {};
    const QDate date = QDate::fromString(d, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
}

// REV: a date or a timestamp, UTC when it ends in Z.
QVariant cardTimestamp(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char('-'));
    t.remove(QLatin1Char(':'));
    if (!t.contains(QLatin1Char('T')))
        return cardDate(t);
    const bool utc = t.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive);
    const QDateTime d = QDateTime::fromString(t.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!d.isValid())
        return {};
    return utc ? QDateTime(d.date(), d.time(), Qt::UTC).toLocalTime() : d;
}

QString joinNames(std::initializer_list<QString> parts, const QString &separator)
{
    QStringList out;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            out.append(p);
    }
    return out.join(separator);
}

// "first (second)", or whichever of the two exists.
QString withParenthesis(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QStringLiteral(" (") + second + QLatin1Char(')');
}

class ContactItem : public StoreItem
{
public:
    ContactItem(vcard::Card card, QString id) : m_card(std::move(card)), m_id(std::move(id)) {}
    ItemKind kind() const override { return ItemKind::Contact; }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return m_card.displayName(); }
    QVariant property(const QString &name) const override;

    const vcard::Card &card() const { return m_card; }
    // Built on first use: the header loader only asks for the subject.
    const ContactView &view() const
    {
        if (!m_view)
            m_view = viewOf(m_card);
        return *m_view;
    }
    QVariant first(std::initializer_list<const char *> names) const
    {
        for (const char *n : names) {
            if (const vcard::Property *p = m_card.first(QLatin1String(n))) {
                const QString t = p->text().trimmed();
                if (!t.isEmpty())
                    return t;
            }
        }
        return {};
    }
    // A RELATED (4.0) of that type given as text.
    QStringList related(const char *type) const
    {
        QStringList out;
        for (const vcard::Property *p : m_card.all(QStringLiteral("RELATED"))) {
            if (hasAnyType(*p, {type}) && !p->isBinary())
                out.append(p->text().trimmed());
        }
        return nonEmpty(out);
    }
    QVariant url(const char *type) const
    {
        for (const vcard::Property *p : m_card.all(QStringLiteral("URL"))) {
            if (!type || hasAnyType(*p, {type}))
                return p->text().trimmed();
        }
        return {};
    }
    QString lastFirst(const QString &separator) const
    {
        const ContactView &v = view();
        return joinNames({v.family, v.given, v.middle}, separator);
    }

private:
    vcard::Card m_card;
    QString m_id;
    mutable std::optional<ContactView> m_view;
};

using CF = Field<ContactItem>;

QVariant phone(const ContactItem &i, const char *field)
{
    return i.view().phones.value(QLatin1String(field));
}

QVariant email(const ContactItem &i, int n)
{
    return i.view().emails.value(n);
}

QVariant emailType(const ContactItem &i, int n)
{
    return n < i.view().emails.size() ? QVariant(QStringLiteral("SMTP")) : QVariant();
}

// As the mail client shows an address: "Full Name (address)".
QVariant emailDisplay(const ContactItem &i, int n)
{
    const QString address = i.view().emails.value(n);
    if (address.isEmpty())
        return {};
    return withParenthesis(i.view().fullName, address);
}

QString fileAs(const ContactItem &i)
{
    if (const QVariant own = i.first({"X-EVOLUTION-FILE-AS"}); own.isValid())
        return own.toString();
    const ContactView &v = i.view();
    const QString lastFirst = joinNames({v.family, v.given}, QStringLiteral(", "));
    if (!lastFirst.isEmpty())
        return lastFirst;
    if (!v.company.isEmpty())
        return v.company;
    return v.fullName;
}

#define SONAVELL_PHONE(field)                                                                      \
    CF                                                                                             \
    {                                                                                              \
        field, MT::Text, [](const ContactItem &i) { return phone(i, field); }                      \
    }
#define SONAVELL_ADDRESS(prefix, member)                                                           \
    CF{prefix, MT::Text, [](const ContactItem &i) -> QVariant { return i.view().member.full(); }}, \
        CF{prefix "City", MT::Text,                                                                \
           [](const ContactItem &i) -> QVariant { return i.view().member.city; }},                 \
        CF{prefix "Country", MT::Text,                                                             \
           [](const ContactItem &i) -> QVariant { return i.view().member.country; }},              \
        CF{prefix "PostalCode", MT::Text,                                                          \
           [](const ContactItem &i) -> QVariant { return i.view().member.postalCode; }},           \
        CF{prefix "PostOfficeBox", MT::Text,                                                       \
           [](const ContactItem &i) -> QVariant { return i.view().member.pobox; }},                \
        CF{prefix "State", MT::Text,                                                               \
           [](const ContactItem &i) -> QVariant { return i.view().member.state; }},                \
        CF                                                                                         \
    {                                                                                              \
        prefix "Street", MT::Text,                                                                 \
            [](const ContactItem &i) -> QVariant { return i.view().member.street; }                \
    }

const FieldTable<ContactItem> &contactTable()
{
    static const FieldTable<ContactItem> table{
        {"Account", MT::Text, nullptr},
        {"Anniversary", MT::Date,
         [](const ContactItem &i) -> QVariant {
             return cardDate(i.first({"ANNIVERSARY", "X-MS-ANNIVERSARY", "X-ANNIVERSARY",
                                      "X-EVOLUTION-ANNIVERSARY", "X-KADDRESSBOOK-X-ANNIVERSARY"})
                                 .toString());
         }},
        {"AssistantName", MT::Text,
         [](const ContactItem &i) {
             return i.first({"X-MS-ASSISTANT", "X-ASSISTANT", "X-EVOLUTION-ASSISTANT",
                             "X-KADDRESSBOOK-X-ASSISTANTSNAME"});
         }},
        SONAVELL_PHONE("AssistantTelephoneNumber"),
        {"BillingInformation", MT::Text, nullptr},
        {"Birthday", MT::Date,
         [](const ContactItem &i) -> QVariant { return cardDate(i.first({"BDAY"}).toString()); }},
        {"Body", MT::Text, [](const ContactItem &i) { return i.first({"NOTE"}); }},
        SONAVELL_PHONE("Business2TelephoneNumber"),
        SONAVELL_ADDRESS("BusinessAddress", business),
        SONAVELL_PHONE("BusinessFaxNumber"),
        {"BusinessHomePage", MT::Text, [](const ContactItem &i) { return i.url("WORK"); }},
        SONAVELL_PHONE("BusinessTelephoneNumber"),
        SONAVELL_PHONE("CallbackTelephoneNumber"),
        SONAVELL_PHONE("CarTelephoneNumber"),
        {"Categories", MT::Text,
         [](const ContactItem &i) -> QVariant {
             QStringList all;
             for (const vcard::Property *p : i.card().all(QStringLiteral("CATEGORIES")))
                 all += nonEmpty(p->values());
             return all.join(QStringLiteral(", "));
         }},
        {"Children", MT::Text,
         [](const ContactItem &i) -> QVariant {
             QStringList all;
             for (const char *name : {"X-MS-CHILD", "X-CHILDREN"}) {
                 for (const vcard::Property *p : i.card().all(QLatin1String(name)))
                     all.append(p->text());
             }
             all += i.related("CHILD");
             return nonEmpty(all).join(QStringLiteral(", "));
         }},
        {"Companies", MT::Text, nullptr},
        {"CompanyAndFullName", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return withParenthesis(i.view().company, i.view().fullName);
         }},
        {"CompanyLastFirstNoSpace", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return withParenthesis(i.view().company, i.lastFirst(QString()));
         }},
        {"CompanyLastFirstSpaceOnly", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return withParenthesis(i.view().company, i.lastFirst(QStringLiteral(" ")));
         }},
        SONAVELL_PHONE("CompanyMainTelephoneNumber"),
        {"CompanyName", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.view().company; }},
        {"ComputerNetworkName", MT::Text, nullptr},
        {"ConversationIndex", MT::Text, nullptr},
        {"ConversationTopic", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.card().displayName(); }},
        {"CreationTime", MT::Date, nullptr},
        {"CustomerID", MT::Text, nullptr},
        {"Department", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.view().department; }},
        {"Email1Address", MT::Text, [](const ContactItem &i) { return email(i, 0); }},
        {"Email1AddressType", MT::Text, [](const ContactItem &i) { return emailType(i, 0); }},
        {"Email1DisplayName", MT::Text, [](const ContactItem &i) { return emailDisplay(i, 0); }},
        {"Email1EntryID", MT::Text, nullptr},
        {"Email2Address", MT::Text, [](const ContactItem &i) { return email(i, 1); }},
        {"Email2AddressType", MT::Text, [](const ContactItem &i) { return emailType(i, 1); }},
        {"Email2DisplayName", MT::Text, [](const ContactItem &i) { return emailDisplay(i, 1); }},
        {"Email2EntryID", MT::Text, nullptr},
        {"Email3Address", MT::Text, [](const ContactItem &i) { return email(i, 2); }},
        {"Email3AddressType", MT::Text, [](const ContactItem &i) { return emailType(i, 2); }},
        {"Email3DisplayName", MT::Text, [](const ContactItem &i) { return emailDisplay(i, 2); }},
        {"Email3EntryID", MT::Text, nullptr},
        {"EntryID", MT::Text, [](const ContactItem &i) -> QVariant { return i.entryId(); }},
        {"FileAs", MT::Text, [](const ContactItem &i) -> QVariant { return fileAs(i); }},
        {"FirstName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().given; }},
        {"FTPSite", MT::Text,
         [](const ContactItem &i) -> QVariant {
             for (const vcard::Property *p : i.card().all(QStringLiteral("URL"))) {
                 const QString u = p->text().trimmed();
                 if (u.startsWith(QLatin1String("ftp:"), Qt::CaseInsensitive))
                     return u;
             }
             return {};
         }},
        {"FullName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().fullName; }},
        {"FullNameAndCompany", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return withParenthesis(i.view().fullName, i.view().company);
         }},
        // 0 unspecified, 1 female, 2 male.
        {"Gender", MT::Int,
         [](const ContactItem &i) -> QVariant {
             const QString g = i.first({"GENDER", "X-GENDER", "X-KADDRESSBOOK-X-GENDER"})
                                   .toString()
                                   .section(QLatin1Char(';'), 0, 0)
                                   .trimmed()
                                   .toUpper();
             if (g == QLatin1String("F") || g == QLatin1String("FEMALE"))
                 return 1;
             if (g == QLatin1String("M") || g == QLatin1String("MALE"))
                 return 2;
             return 0;
         }},
        {"GovernmentIDNumber", MT::Text, nullptr},
        {"Hobby", MT::Text,
         [](const ContactItem &i) {
             return i.first({"HOBBY", "X-HOBBY"});
         }},
        SONAVELL_PHONE("Home2TelephoneNumber"),
        SONAVELL_ADDRESS("HomeAddress", home),
        SONAVELL_PHONE("HomeFaxNumber"),
        SONAVELL_PHONE("HomeTelephoneNumber"),
        {"Importance", MT::Int, nullptr},
        {"Initials", MT::Text,
         [](const ContactItem &i) -> QVariant {
             const ContactView &v = i.view();
             QString out;
             for (const QString &part : {v.given, v.middle, v.family}) {
                 if (!part.isEmpty())
                     out += part.left(part.at(0).isHighSurrogate() ? 2 : 1) + QLatin1Char('.');
             }
             return out;
         }},
        {"InternetFreeBusyAddress", MT::Text,
         [](const ContactItem &i) { return i.first({"FBURL"}); }},
        SONAVELL_PHONE("ISDNNumber"),
        {"JobTitle", MT::Text, [](const ContactItem &i) { return i.first({"TITLE"}); }},
        {"Journal", MT::Bool, nullptr},
        {"Language", MT::Text, [](const ContactItem &i) { return i.first({"LANG"}); }},
        {"LastFirstAndSuffix", MT::Text,
         [](const ContactItem &i) -> QVariant {
             const ContactView &v = i.view();
             return joinNames(
                 {v.family, joinNames({v.given, v.middle, v.suffix}, QStringLiteral(" "))},
                 QStringLiteral(", "));
         }},
        {"LastFirstNoSpace", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.lastFirst(QString()); }},
        {"LastFirstNoSpaceCompany", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return withParenthesis(i.lastFirst(QString()), i.view().company);
         }},
        {"LastFirstSpaceOnly", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.lastFirst(QStringLiteral(" ")); }},
        {"LastFirstSpaceOnlyCompany", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return withParenthesis(i.lastFirst(QStringLiteral(" ")), i.view().company);
         }},
        {"LastModificationTime", MT::Date,
         [](const ContactItem &i) -> QVariant {
             return cardTimestamp(i.first({"REV"}).toString());
         }},
        {"LastName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().family; }},
        {"LastNameAndFirstName", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return joinNames({i.view().family, i.view().given}, QStringLiteral(", "));
         }},
        SONAVELL_ADDRESS("MailingAddress", mailing),
        {"ManagerName", MT::Text,
         [](const ContactItem &i) {
             return i.first({"X-MS-MANAGER", "X-MANAGER", "X-EVOLUTION-MANAGER",
                             "X-KADDRESSBOOK-X-MANAGERSNAME"});
         }},
        {"MiddleName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().middle; }},
        {"Mileage", MT::Text, nullptr},
        SONAVELL_PHONE("MobileTelephoneNumber"),
        {"NickName", MT::Text,
         [](const ContactItem &i) -> QVariant {
             QStringList all;
             for (const vcard::Property *p : i.card().all(QStringLiteral("NICKNAME")))
                 all += nonEmpty(p->values());
             return all.join(QStringLiteral(", "));
         }},
        {"NoAging", MT::Bool, nullptr},
        {"OfficeLocation", MT::Text,
         [](const ContactItem &i) { return i.first({"X-KADDRESSBOOK-X-OFFICE"}); }},
        {"OrganizationalIDNumber", MT::Text, nullptr},
        SONAVELL_ADDRESS("OtherAddress", other),
        SONAVELL_PHONE("OtherFaxNumber"),
        SONAVELL_PHONE("OtherTelephoneNumber"),
        {"OutlookInternalVersion", MT::Int, nullptr},
        SONAVELL_PHONE("PagerNumber"),
        {"PersonalHomePage", MT::Text, [](const ContactItem &i) { return i.url("HOME"); }},
        SONAVELL_PHONE("PrimaryTelephoneNumber"),
        {"Profession", MT::Text,
         [](const ContactItem &i) {
             return i.first({"ROLE", "X-KADDRESSBOOK-X-PROFESSION"});
         }},
        SONAVELL_PHONE("RadioTelephoneNumber"),
        {"ReferredBy", MT::Text, nullptr},
        {"Sensitivity", MT::Int,
         [](const ContactItem &i) -> QVariant {
             const QVariant cls = i.first({"CLASS"});
             return cls.isValid() ? classSensitivity(cls.toString().toUpper()) : QVariant();
         }},
        {"Spouse", MT::Text,
         [](const ContactItem &i) -> QVariant {
             const QVariant s = i.first(
                 {"X-MS-SPOUSE", "X-SPOUSE", "X-EVOLUTION-SPOUSE", "X-KADDRESSBOOK-X-SPOUSESNAME"});
             return s.isValid() ? s : QVariant(i.related("SPOUSE").value(0));
         }},
        {"Subject", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.card().displayName(); }},
        {"Suffix", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().suffix; }},
        SONAVELL_PHONE("TelexNumber"),
        {"Title", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().prefix; }},
        SONAVELL_PHONE("TTYTDDTelephoneNumber"),
        {"User1", MT::Text, nullptr},
        {"User2", MT::Text, nullptr},
        {"User3", MT::Text, nullptr},
        {"User4", MT::Text, nullptr},
        {"UserCertificate", MT::Text, nullptr},
        {"WebPage", MT::Text, [](const ContactItem &i) { return i.url(nullptr); }},
        {"YomiCompanyName", MT::Text,
         [](const ContactItem &i) { return i.first({"X-PHONETIC-ORG"}); }},
        {"YomiFirstName", MT::Text,
         [](const ContactItem &i) { return i.first({"X-PHONETIC-FIRST-NAME"}); }},
        {"YomiLastName", MT::Text,
         [](const ContactItem &i) { return i.first({"X-PHONETIC-LAST-NAME"}); }},
    };
    return table;
}

#undef SONAVELL_PHONE
#undef SONAVELL_ADDRESS

QVariant ContactItem::property(const QString &name) const
{
    return contactTable().read(*this, name);
}

// ---- folders ----

} // namespace

// Calendar files parsed once for all sessions: one file often feeds the calendar, the tasks
// and the notes. A file that changed on disk is parsed again.
class CalendarCache
{
public:
    const QList<ical::Component> *components(const QString &path)
    {
        const QFileInfo info(path);
        const QString key = info.absoluteFilePath();
        Entry &e = m_files[key];
        if (e.parsed && e.size == info.size() && e.modified == info.lastModified())
            return &e.components;
        auto bytes = readFile(path);
        if (!bytes) {
            m_files.remove(key);
            return nullptr;
        }
        e = Entry{true, info.size(), info.lastModified(), ical::parseCalendar(*bytes)};
        return &e.components;
    }

private:
    struct Entry
    {
        bool parsed = false;
        qint64 size = 0;
        QDateTime modified;
        QList<ical::Component> components;
    };
    QHash<QString, Entry> m_files;
};

namespace {

class OpenFolder : public MailFolder
{
public:
    explicit OpenFolder(DefaultFolder which) : m_which(which) {}
    virtual QString idAt(int position) const = 0;

    Result<StoreItemPtr> itemById(const QString &id) const
    {
        if (m_positions.isEmpty()) {
            const int n = count();
            m_positions.reserve(n);
            for (int p = 1; p <= n; ++p)
                m_positions.insert(idAt(p), p);
        }
        const auto it = m_positions.constFind(id);
        if (it == m_positions.constEnd())
            return Result<StoreItemPtr>::failure(QStringLiteral("no item with that entry ID"));
        return item(*it);
    }

protected:
    DefaultFolder m_which;

private:
    mutable QHash<QString, int> m_positions;
};

Result<StoreItemPtr> outOfRange()
{
    return Result<StoreItemPtr>::failure(QStringLiteral("no item at that position"));
}

class MaildirFolder : public OpenFolder
{
public:
    MaildirFolder(DefaultFolder which, const QString &root) : OpenFolder(which), m_root(root)
    {
        for (const char *sub : {"cur", "new"}) {
            QDir dir(root + QLatin1Char('/') + QLatin1String(sub));
            const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &name : names) {
                const bool isNew = qstrcmp(sub, "new") == 0;
                m_files.append({QLatin1String(sub) + QLatin1Char('/') + name, isNew});
            }
        }
        // Delivery order: Maildir names start with the delivery time.
        std::stable_sort(m_files.begin(), m_files.end(), [](const Entry &a, const Entry &b) {
            return a.path.mid(4) < b.path.mid(4);
        });
    }
    int count() const override { return static_cast<int>(m_files.size()); }
    bool concurrentReads() const override { return true; }
    QString idAt(int position) const override
    {
        // The unique part of the name: flags and the move from new/ to cur/ keep the ID.
        const QString name = m_files[position - 1].path.mid(4);
        return makeEntryId(m_which, name.section(QLatin1Char(':'), 0, 0));
    }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        const Entry &e = m_files[position - 1];
        const QString path = m_root + QLatin1Char('/') + e.path;
        auto bytes = readFile(path);
        if (!bytes)
            return Result<StoreItemPtr>::failure(bytes.error());
        auto message = mime::Message::parse(*bytes);
        if (!message)
            return Result<StoreItemPtr>::failure(message.error());
        MailState state;
        const QString info = e.path.section(QLatin1Char(':'), 1);
        const QString flags = info.startsWith(QLatin1String("2,")) ? info.mid(2) : QString();
        state.unread = e.isNew || !flags.contains(QLatin1Char('S'));
        state.flagged = flags.contains(QLatin1Char('F'));
        state.size = bytes->size();
        state.file = path;
        // Maildir names begin with the delivery time in seconds.
        bool isTime = false;
        const qint64 seconds = e.path.mid(4).section(QLatin1Char('.'), 0, 0).toLongLong(&isTime);
        state.deliveredSecs = isTime ? seconds : 0;
        return Result<StoreItemPtr>(
            std::make_unique<MimeItem>(std::move(*message), idAt(position), std::move(state)));
    }

private:
    struct Entry
    {
        QString path;
        bool isNew;
    };
    QString m_root;
    QList<Entry> m_files;
};

class MboxFolder : public OpenFolder
{
public:
    MboxFolder(DefaultFolder which, const QString &path) : OpenFolder(which), m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly) || m_file.size() == 0)
            return;
        m_data = m_file.map(0, m_file.size());
        if (!m_data)
            return;
        const qint64 size = m_file.size();
        const char *base = reinterpret_cast<const char *>(m_data);
        qint64 pos = 0;
        qint64 start = -1;
        while (pos < size) {
            const char *nl = static_cast<const char *>(memchr(base + pos, '\n', size - pos));
            const qint64 lineEnd = nl ? (nl - base) + 1 : size;
            if (lineEnd - pos >= 5 && memcmp(base + pos, "From ", 5) == 0) {
                if (start >= 0)
                    m_spans.append({start, pos - start});
                start = lineEnd;
            }
            pos = lineEnd;
        }
        if (start >= 0)
            m_spans.append({start, size - start});
    }
    bool isValid() const { return m_data != nullptr && !m_spans.isEmpty(); }
    int count() const override { return static_cast<int>(m_spans.size()); }
    bool concurrentReads() const override { return true; }
    QString idAt(int position) const override
    {
        return makeEntryId(m_which, QStringLiteral("mbox#%1").arg(position));
    }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        const Span s = m_spans[position - 1];
        const QByteArray bytes = QByteArray::fromRawData(
            reinterpret_cast<const char *>(m_data) + s.offset, static_cast<qsizetype>(s.length));
        auto message = mime::Message::parse(bytes);
        if (!message)
            return Result<StoreItemPtr>::failure(message.error());
        const QString status = message->header("Status");
        MailState state;
        state.unread = !status.contains(QLatin1Char('R'));
        state.flagged = message->header("X-Status").contains(QLatin1Char('F'));
        // Thunderbird keeps the read (0x1) and marked (0x4) flags in a header of its own.
        const QString mozilla = message->header("X-Mozilla-Status");
        bool isHex = false;
        const uint mozillaFlags = mozilla.toUInt(&isHex, 16);
        if (status.isEmpty() && isHex)
            state.unread = !(mozillaFlags & 0x1);
        if (isHex && (mozillaFlags & 0x4))
            state.flagged = true;
        state.size = s.length;
        return Result<StoreItemPtr>(
            std::make_unique<MimeItem>(std::move(*message), idAt(position), std::move(state)));
    }

private:
    struct Span
    {
        qint64 offset;
        qint64 length;
    };
    mutable QFile m_file;
    uchar *m_data = nullptr;
    QList<Span> m_spans;
};

// Every file of a source: the file itself, or the matching files of a folder in name order.
QStringList sourceFiles(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return {path};
    QDir dir(path);
    QStringList files;
    const QStringList names =
        dir.entryList({QLatin1String("*.") + suffix}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        files.append(dir.filePath(name));
    return files;
}

template <typename Record, typename ItemT> class ParsedFolder : public OpenFolder
{
public:
    using OpenFolder::OpenFolder;
    int count() const override { return static_cast<int>(m_records.size()); }
    QString idAt(int position) const override { return m_ids[position - 1]; }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        return Result<StoreItemPtr>(
            std::make_unique<ItemT>(m_records[position - 1], m_ids[position - 1]));
    }

protected:
    void add(Record record, const QString &location)
    {
        m_records.append(std::move(record));
        m_ids.append(makeEntryId(m_which, location));
    }

private:
    QList<Record> m_records;
    QStringList m_ids;
};

class CalendarFolder : public ParsedFolder<ical::Component, CalendarItem>
{
public:
    CalendarFolder(DefaultFolder which, const QString &source, const QString &root,
                   ical::ComponentKind kind, CalendarCache &cache)
        : ParsedFolder(which)
    {
        for (const QString &file : sourceFiles(source, QStringLiteral("ics"))) {
            const QList<ical::Component> *components = cache.components(file);
            if (!components)
                continue;
            const QString rel = QDir(root).relativeFilePath(file);
            QHash<QString, int> seen;
            for (const ical::Component &c : *components) {
                if (c.kind() != kind)
                    continue;
                const QString uid = c.uid();
                const int n = seen[uid]++;
                add(c, rel + QLatin1Char('#') + uid + QLatin1Char('#') + QString::number(n));
            }
        }
    }
};

class ContactsFolder : public ParsedFolder<vcard::Card, ContactItem>
{
public:
    ContactsFolder(DefaultFolder which, const QString &source, const QString &root)
        : ParsedFolder(which)
    {
        for (const QString &file : sourceFiles(source, QStringLiteral("vcf"))) {
            auto bytes = readFile(file);
            if (!bytes)
                continue;
            const QString rel = QDir(root).relativeFilePath(file);
            int n = 0;
            for (vcard::Card &card : vcard::parseCards(*bytes))
                add(std::move(card), rel + QLatin1Char('#') + QString::number(n++));
        }
    }
};

// ---- session ----

class OpenFormatSession : public MailSession
{
public:
    OpenFormatSession(QString root, CalendarCache &cache) : m_root(std::move(root)), m_cache(cache)
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        auto folder = openFolder(which);
        if (!folder)
            return Result<std::shared_ptr<MailFolder>>::failure(folder.error());
        return Result<std::shared_ptr<MailFolder>>(std::shared_ptr<MailFolder>(*folder));
    }

    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        bool ok = false;
        const int number = entryId.left(8).toInt(&ok, 16);
        if (!ok || entryId.size() != 48)
            return Result<StoreItemPtr>::failure(QStringLiteral("not an entry ID of this store"));
        for (DefaultFolder which :
             {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
              DefaultFolder::Notes, DefaultFolder::Tasks}) {
            if (static_cast<int>(which) != number)
                continue;
            auto folder = openFolder(which);
            if (!folder)
                return Result<StoreItemPtr>::failure(folder.error());
            return (*folder)->itemById(entryId.toUpper());
        }
        return Result<StoreItemPtr>::failure(QStringLiteral("not an entry ID of this store"));
    }

private:
    // The entry of the store's folder named base, with or without one of the extensions.
    QString findEntry(const QString &base, const QStringList &extensions) const
    {
        const QDir dir(m_root);
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (name.compare(base, Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
        }
        for (const QString &ext : extensions) {
            for (const QString &name : names) {
                if (name.compare(base + QLatin1Char('.') + ext, Qt::CaseInsensitive) == 0)
                    return dir.filePath(name);
            }
        }
        return {};
    }

    Result<std::shared_ptr<OpenFolder>> openFolder(DefaultFolder which)
    {
        using R = Result<std::shared_ptr<OpenFolder>>;
        if (auto it = m_folders.find(which); it != m_folders.end())
            return R(it->second);
        if (!QFileInfo(m_root).isDir())
            return R::failure(
                QStringLiteral("the mail store %1 is not a readable folder").arg(m_root));

        std::shared_ptr<OpenFolder> folder;
        switch (which) {
        case DefaultFolder::Inbox: {
            const QString path = findEntry(QStringLiteral("Inbox"), {QStringLiteral("mbox")});
            const QFileInfo info(path);
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no Inbox"));
            if (info.isDir()) {
                folder = std::make_shared<MaildirFolder>(which, path);
            } else {
                auto mbox = std::make_shared<MboxFolder>(which, path);
                if (!mbox->isValid() && info.size() > 0)
                    return R::failure(
                        QStringLiteral("the Inbox is neither a Maildir nor an mbox file"));
                folder = mbox;
            }
            break;
        }
        case DefaultFolder::Contacts: {
            const QString path = findEntry(QStringLiteral("Contacts"), {QStringLiteral("vcf")});
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no Contacts"));
            folder = std::make_shared<ContactsFolder>(which, path, m_root);
            break;
        }
        case DefaultFolder::Calendar:
        case DefaultFolder::Tasks:
        case DefaultFolder::Notes: {
            const QString base = which == DefaultFolder::Calendar ? QStringLiteral("Calendar")
                                 : which == DefaultFolder::Tasks  ? QStringLiteral("Tasks")
                                                                  : QStringLiteral("Notes");
            QString path = findEntry(base, {QStringLiteral("ics")});
            if (path.isEmpty() && which != DefaultFolder::Calendar)
                path = findEntry(QStringLiteral("Calendar"), {QStringLiteral("ics")});
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no %1").arg(base));
            const ical::ComponentKind kind =
                which == DefaultFolder::Calendar ? ical::ComponentKind::Event
                : which == DefaultFolder::Tasks  ? ical::ComponentKind::Todo
                                                 : ical::ComponentKind::Journal;
            folder = std::make_shared<CalendarFolder>(which, path, m_root, kind, m_cache);
            break;
        }
        }
        m_folders[which] = folder;
        return R(folder);
    }

    QString m_root;
    CalendarCache &m_cache;
    std::map<DefaultFolder, std::shared_ptr<OpenFolder>> m_folders;
};

} // namespace

OpenFormatClient::OpenFormatClient(std::function<QString()> storePath)
    : m_storePath(std::move(storePath)), m_calendars(std::make_unique<CalendarCache>())
{
}

OpenFormatClient::~OpenFormatClient() = default;

Result<std::unique_ptr<MailSession>> OpenFormatClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    const QString root = m_storePath();
    if (root.isEmpty())
        return R::failure(QStringLiteral("no mail store is set"));
    return R(std::make_unique<OpenFormatSession>(root, *m_calendars));
}

} // namespace sonavell
