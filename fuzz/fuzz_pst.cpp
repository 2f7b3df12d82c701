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
        if (folder)
            fuzz::readItems(**session, **folder, kItemsRead, &pststore::FieldsOf, false);
    }
    return 0;
}
