// An mbox Inbox as the store lists it: the file split into messages, each read by position and
// again by its entry ID, with every field of each item.
#include "fuzzsupport.h"

#include "platform/openstore/openformatstore.h"

#include <QDir>

using namespace sonavell;

namespace {
// More messages only repeat the same work.
constexpr int kItemsRead = 64;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString store = fuzz::scratchFolder();
    fuzz::writeFile(store + QStringLiteral("/Inbox"), data, size);
    OpenFormatClient client([store] { return store; });
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        fuzz::fail("a store with an Inbox file would not open");
    auto folder = (*session)->defaultFolder(DefaultFolder::Inbox);
    if (!folder)
        return 0;
    const int count = (*folder)->count();
    for (int i = 1; i <= std::min(count, kItemsRead); ++i) {
        auto item = (*folder)->item(i);
        if (!item)
            continue;
        fuzz::readFields(**item, openstore::FieldsOf((*item)->kind()));
        auto again = (*session)->itemFromId((*item)->entryId());
        if (!again)
            fuzz::fail("a listed mbox message is not found by its entry ID");
        if ((*again)->defaultText() != (*item)->defaultText())
            fuzz::fail("an entry ID found another message");
    }
    return 0;
}
