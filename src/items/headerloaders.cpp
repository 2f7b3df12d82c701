#include "items/headerloaders.h"

#include "common/valuetext.h"
#include "items/itemkinds.h"

#include <QtConcurrent/QtConcurrentMap>

#include <malloc.h>

#include <numeric>
#include <vector>

namespace sonavell {

namespace {

struct Row
{
    QString entryId;
    bool unread = false;
    QString caption; // empty: not listed
};

Row readRow(const MailFolder &folder, int position, const ItemKindRow &kind)
{
    // An item the store cannot read, or of another kind than its folder, costs only itself.
    auto item = folder.item(position);
    if (!item)
        return {};
    const bool filters = kind.skipsReportsAndMarkup;
    if (filters && (*item)->defaultText().contains(QLatin1String("Undeliverable:")))
        return {};
    auto taken = TakeAs(std::move(*item), kind.storeKind);
    if (!taken)
        return {};
    const StoreItem &it = **taken;
    if (filters &&
        TrimSpaces(it.property(QStringLiteral("Body")).toString()).startsWith(QLatin1Char('<')))
        return {};
    const bool unread = !kind.unreadProperty.isEmpty() && it.property(kind.unreadProperty).toBool();
    return {it.entryId(), unread, kind.caption(it)};
}

} // namespace

Status LoadHeaders(const ItemKindRow &kind, MailClient &app, ItemArray &items)
{
    items.reset(1, HeaderColumn::Count);
    auto session = app.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return Status::failure(session.error());
    auto folderResult = (*session)->defaultFolder(kind.folder);
    if (!folderResult)
        return Status::failure(folderResult.error());
    const MailFolder &folder = **folderResult;
    const int count = folder.count();
    items.reset(count + 1, HeaderColumn::Count);

    std::vector<int> positions(static_cast<size_t>(count));
    std::iota(positions.begin(), positions.end(), 1);
    const auto read = [&](int position) { return readRow(folder, position, kind); };
    // Parsing mail is the bulk of start-up: spread it over the cores when the folder allows.
    const QList<Row> rows =
        folder.concurrentReads() ? QtConcurrent::blockingMapped<QList<Row>>(positions, read) : [&] {
            QList<Row> r;
            r.reserve(count);
            for (int p : positions)
                r.append(read(p));
            return r;
        }();
    // Each thread that parsed mail keeps what it freed in a heap of its own, pinned there by
    // the rows it made last; that memory goes back now, not at the end of the program.
    if (folder.concurrentReads())
        malloc_trim(0);
    for (int row = 0; row < count; ++row) {
        const Row &r = rows[row];
        if (r.caption.isEmpty())
            continue;
        items.setCell(row, HeaderColumn::EntryID, r.entryId);
        if (!kind.unreadProperty.isEmpty())
            items.setCell(row, HeaderColumn::UnRead, r.unread);
        items.setCell(row, HeaderColumn::Caption, r.caption);
    }
    return Status::success();
}

Status GetAppointmentHeaders(MailClient &app, ItemArray &items)
{
    return LoadHeaders(*ItemKindOf(ItemKind::Appointment), app, items);
}

Status GetContactHeaders(MailClient &app, ItemArray &items)
{
    return LoadHeaders(*ItemKindOf(ItemKind::Contact), app, items);
}

Status GetInboxHeaders(MailClient &app, ItemArray &items)
{
    return LoadHeaders(*ItemKindOf(ItemKind::Mail), app, items);
}

Status GetTaskHeaders(MailClient &app, ItemArray &items)
{
    return LoadHeaders(*ItemKindOf(ItemKind::Task), app, items);
}

Status GetNoteHeaders(MailClient &app, ItemArray &items)
{
    return LoadHeaders(*ItemKindOf(ItemKind::Note), app, items);
}

} // namespace sonavell
