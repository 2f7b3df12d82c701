#include "items/headerloaders.h"

#include "common/valuetext.h"

#include <QtConcurrent/QtConcurrentMap>

#include <numeric>
#include <vector>

namespace sonavell {

namespace {

using CaptionFn = QString (*)(const StoreItem &);

QString text(const StoreItem &item, const char *name)
{
    return item.property(QLatin1String(name)).toString();
}

QString subjectCaption(const StoreItem &item)
{
    return text(item, "Subject");
}

QString appointmentCaption(const StoreItem &item)
{
    return text(item, "Subject") + QLatin1Char(' ') +
           DateToText(item.property(QStringLiteral("Start")).toDateTime()) + QLatin1Char('-') +
           DateToText(item.property(QStringLiteral("End")).toDateTime());
}

QString mailCaption(const StoreItem &item)
{
    return text(item, "SenderName") + QLatin1Char('-') + text(item, "Subject");
}

struct Row
{
    QString entryId;
    bool unread = false;
    QString caption; // empty: not listed
};

Row readRow(const MailFolder &folder, int position, bool inbox, ItemKind kind, CaptionFn caption)
{
    // An item the store cannot read, or of another kind than its folder, costs only itself.
    auto item = folder.item(position);
    if (!item)
        return {};
    if (inbox && (*item)->defaultText().contains(QLatin1String("Undeliverable:")))
        return {};
    auto taken = TakeAs(std::move(*item), kind);
    if (!taken)
        return {};
    const StoreItem &it = **taken;
    if (inbox && TrimSpaces(text(it, "Body")).startsWith(QLatin1Char('<')))
        return {};
    return {it.entryId(), inbox && it.property(QStringLiteral("UnRead")).toBool(), caption(it)};
}

void loadHeaders(MailClient &app, ItemArray &items, DefaultFolder which, ItemKind kind,
                 CaptionFn caption)
{
    const bool inbox = which == DefaultFolder::Inbox;
    items.reset(1, HeaderColumn::Count);
    auto session = app.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return;
    auto folderResult = (*session)->defaultFolder(which);
    if (!folderResult)
        return;
    const MailFolder &folder = **folderResult;
    const int count = folder.count();
    items.reset(count + 1, HeaderColumn::Count);

    std::vector<int> positions(static_cast<size_t>(count));
    std::iota(positions.begin(), positions.end(), 1);
    const auto read = [&](int position) { return readRow(folder, position, inbox, kind, caption); };
    // Parsing mail is the bulk of start-up: spread it over the cores when the folder allows.
    const QList<Row> rows =
        folder.concurrentReads() ? QtConcurrent::blockingMapped<QList<Row>>(positions, read) : [&] {
            QList<Row> r;
            r.reserve(count);
            for (int p : positions)
                r.append(read(p));
            return r;
        }();
    for (int row = 0; row < count; ++row) {
        const Row &r = rows[row];
        if (r.caption.isEmpty())
            continue;
        items.setCell(row, HeaderColumn::EntryID, r.entryId);
        if (inbox)
            items.setCell(row, HeaderColumn::UnRead, r.unread);
        items.setCell(row, HeaderColumn::Caption, r.caption);
    }
}

} // namespace

void GetAppointmentHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Calendar, ItemKind::Appointment, appointmentCaption);
}

void GetContactHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Contacts, ItemKind::Contact, subjectCaption);
}

void GetInboxHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Inbox, ItemKind::Mail, mailCaption);
}

void GetTaskHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Tasks, ItemKind::Task, subjectCaption);
}

void GetNoteHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Notes, ItemKind::Note, subjectCaption);
}

} // namespace sonavell
