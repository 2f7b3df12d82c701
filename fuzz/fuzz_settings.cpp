// The settings files the store search reads from the user's home: a Thunderbird profile's
// prefs.js, Thunderbird's profiles.ini and KMail's resource settings. The first byte picks the
// file; any bytes end in a list of what exists, never a crash, a hang or a path made up.
#include "fuzzsupport.h"

#include "common/programfolder.h"
#include "platform/kmail/kmailstore.h"
#include "platform/thunderbird/prefs.h"
#include "platform/thunderbird/profiles.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

using namespace sonavell;

namespace {

void checkPrefs(const QByteArray &text)
{
    // Every name listed must be found again, and each is read by all three typed getters; summing
    // into a volatile keeps the reads from being optimised away.
    const auto prefs = thunderbird::Prefs::parse(text);
    volatile qsizetype sink = 0;
    for (const QString &name : prefs.names(QString())) {
        if (!prefs.contains(name))
            fuzz::fail("a listed pref is not there");
        sink = sink + prefs.string(name).size() + prefs.integer(name).value_or(0) +
               prefs.boolean(name).value_or(false);
    }
    (void)sink;
}

void checkProfiles(const QString &home, const uint8_t *data, size_t size)
{
    const QString folder = home + QStringLiteral("/.thunderbird");
    // The two profile folders exist before profiles.ini is written, so an ini naming them can list
    // profiles that exist.
    QDir().mkpath(folder + QStringLiteral("/a.default"));
    QDir().mkpath(folder + QStringLiteral("/b.other"));
    fuzz::writeFile(folder + QStringLiteral("/profiles.ini"), data, size);
    const QList<thunderbird::FoundProfile> found = thunderbird::FindProfiles(home);
    for (const thunderbird::FoundProfile &p : found) {
        // A path holding ".", ".." or a doubled slash differs from its cleaned form:
        // "/h/.thunderbird/../a" cleans to "/h/a" and fails here.
        if (!QFileInfo(p.path).isAbsolute() || QDir::cleanPath(p.path) != p.path)
            fuzz::fail("a profile's path is not absolute and clean");
        if (!QFileInfo(p.path).isDir())
            fuzz::fail("a profile that does not exist is listed");
    }
    if (found.size() > thunderbird::MaxProfilesPerInstall)
        fuzz::fail("more profiles than one installation may give");
    (void)thunderbird::DefaultProfile(home);
}

// The input holds the resource's settings and KMail's special collections, split at the first
// NUL.
void checkKMail(const QString &home, const uint8_t *data, size_t size)
{
    const QString config = home + QStringLiteral("/.config");
    QDir().mkpath(config);
    // Both folders exist, so settings that name ~/Mail can lead to a folder that exists.
    QDir().mkpath(home + QStringLiteral("/Mail/cur"));
    QDir().mkpath(home + QStringLiteral("/Mail/new"));
    // With input "abc", NUL, "xyz" (7 bytes), first is 3: "abc" goes to the resource settings and
    // 7 − 3 − 1 = 3 bytes to the special collections. With no NUL, every byte goes to the first
    // file and the second is written empty.
    const auto *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t first = nul ? size_t(nul - data) : size;
    fuzz::writeFile(config + QStringLiteral("/akonadi_maildir_resource_0rc"), data, first);
    fuzz::writeFile(config + QStringLiteral("/specialmailcollectionsrc"),
                    nul ? nul + 1 : data + size, nul ? size - first - 1 : 0);
    UserFolders user = UserFolders::ofHome(home);
    const KMailFolders folders = FindKMailFolders(user);
    // An empty path means none was found; any other path must be an existing folder.
    if (!folders.inbox.isEmpty() && !QFileInfo(folders.inbox).isDir())
        fuzz::fail("an Inbox that does not exist is given");
    if (!folders.contacts.isEmpty() && !QFileInfo(folders.contacts).isDir())
        fuzz::fail("a contacts folder that does not exist is given");
    (void)KMailFoldersPresent(user);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // With no first byte there is nothing to pick the file with.
    if (size == 0)
        return 0;
    // The home is the same folder on every run, so folders and files made by earlier inputs stay
    // in it.
    const QString &home = fuzz::scratchFolder();
    // The first byte picks the check and the rest is its input: 0x03 gives prefs.js, 0x04
    // profiles.ini, 0x05 KMail.
    switch (data[0] % 3) {
    case 0:
        checkPrefs(fuzz::bytesOf(data + 1, size - 1));
        break;
    case 1:
        checkProfiles(home, data + 1, size - 1);
        break;
    default:
        checkKMail(home, data + 1, size - 1);
        break;
    }
    return 0;
}
