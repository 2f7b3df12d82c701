#include "items/headerloaders.h"

#include "common/valuetext.h"
#include "items/itemkinds.h"

#include <QThread>

#include <malloc.h>

#include <atomic>
#include <thread>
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

    std::vector<Row> rows(static_cast<size_t>(count));
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i; (i = next.fetch_add(1)) < count;)
            rows[size_t(i)] = readRow(folder, i + 1, kind);
    };
    // Parsing mail is the bulk of start-up: spread it over the cores when the folder allows.
    // Threads of its own, started and joined here: what they read and write is plainly ordered
    // with the caller, for the reader and for race checkers alike.
    std::vector<std::thread> helpers;
    if (folder.concurrentReads()) {
        const int threads = std::min(count, QThread::idealThreadCount());
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work);
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    // Each thread that parsed mail kept what it freed in an arena of its own, pinned there by
    // the rows it made last; that memory goes back now, not at the end of the program.
    if (!helpers.empty())
        malloc_trim(0);
    for (int row = 0; row < count; ++row) {
        const Row &r = rows[size_t(row)];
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
