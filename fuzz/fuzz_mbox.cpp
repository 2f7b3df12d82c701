// An mbox Inbox as the store lists it: the file split into messages, each read by position and
// again by its entry ID, with every field of each item.
#include "fuzzsupport.h"

#include "platform/openstore/openformatstore.h"

using namespace sonavell;

namespace {
// More messages only repeat the same work.
constexpr int kItemsRead = 64;
} // namespace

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
    fuzz::readItems(**session, **folder, kItemsRead, &openstore::FieldsOf, true);
    return 0;
}
