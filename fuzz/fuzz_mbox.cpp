// An mbox Inbox as the store lists it: the file split into messages, each read by position and
// again by its entry ID, with every field of each item; then the same file as a Thunderbird
// profile's Inbox without its summary, read as Thunderbird writes it (mboxrd).
#include "fuzzsupport.h"

#include "platform/openstore/openformatstore.h"
#include "platform/thunderbird/profilestore.h"

#include <QDir>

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

    const QString profile = store + QStringLiteral("/profile");
    static const bool made = [&] {
        QDir().mkpath(profile + QStringLiteral("/Mail/Local Folders"));
        const QByteArray prefs =
            "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
            "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n";
        fuzz::writeFile(profile + QStringLiteral("/prefs.js"),
                        reinterpret_cast<const uint8_t *>(prefs.constData()), size_t(prefs.size()));
        return true;
    }();
    (void)made;
    fuzz::writeFile(profile + QStringLiteral("/Mail/Local Folders/Inbox"), data, size);
    ThunderbirdProfileClient thunderbird([profile] { return profile; });
    auto tbSession = thunderbird.getNamespace(QStringLiteral("MAPI"));
    if (!tbSession)
        fuzz::fail("a profile with prefs.js would not open");
    auto tbFolder = (*tbSession)->defaultFolder(DefaultFolder::Inbox);
    if (tbFolder)
        fuzz::readItems(**tbSession, **tbFolder, kItemsRead, &openstore::FieldsOf, true);
    return 0;
}
