// An Outlook data file as the program opens it: the default folders, their items by position and
// by entry ID, and every field of each. A damaged file must end in failures, not in a crash.
#include "fuzzsupport.h"

#include "platform/pststore/pstitem.h"
#include "platform/pststore/pststore.h"

using namespace sonavell;

namespace {
// More items per folder only repeat the same work.
constexpr int kItemsRead = 32;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/store.pst");
    fuzz::writeFile(path, data, size);
    (void)OutlookFoldersPresent(path);
    OutlookFileClient client([path] { return path; });
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return 0;
    for (DefaultFolder which :
         {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
          DefaultFolder::Tasks, DefaultFolder::Notes}) {
        auto folder = (*session)->defaultFolder(which);
        if (!folder)
            continue;
        const int count = (*folder)->count();
        for (int i = 1; i <= std::min(count, kItemsRead); ++i) {
            auto item = (*folder)->item(i);
            if (!item)
                continue;
            fuzz::readFields(**item, pststore::FieldsOf((*item)->kind()));
            if (const auto *pst = dynamic_cast<const pststore::PstItem *>(item->get()))
                (void)pst->body();
            auto again = (*session)->itemFromId((*item)->entryId());
            if (again && (*again)->entryId() != (*item)->entryId())
                fuzz::fail("an entry ID found another item");
        }
    }
    return 0;
}
