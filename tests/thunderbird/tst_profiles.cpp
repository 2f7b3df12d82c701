// How Sonavell finds Thunderbird's profiles: profiles.ini layouts made in a home folder of the
// test's own, as each packaging of Thunderbird writes them, and as they go wrong.
#include "../hostilefiles.h"
#include "platform/thunderbird/prefs.h"
#include "platform/thunderbird/profiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using sonavell::thunderbird::DefaultProfile;
using sonavell::thunderbird::FindProfiles;
using sonavell::thunderbird::FoundProfile;

namespace {

// The three folders, relative to the home folder, in which the tests place profiles.ini for the
// desktop, Snap and Flatpak packagings. The expected install labels in the rows below are
// "Thunderbird", "Thunderbird (Snap)" and "Thunderbird (Flatpak)".
const QString kDesktop = QStringLiteral(".thunderbird");
const QString kSnap = QStringLiteral("snap/thunderbird/common/.thunderbird");
const QString kFlatpak = QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird");

// What Thunderbird 153 wrote itself on its first start in an empty home folder.
const QByteArray kWrittenByThunderbird = "[Profile1]\n"
                                         "Name=default\n"
                                         "IsRelative=1\n"
                                         "Path=2d77m049.default\n"
                                         "Default=1\n"
                                         "\n"
                                         "[InstallFDC34C9F024745EB]\n"
                                         "Default=2oa8c5r8.default-default\n"
                                         "Locked=1\n"
                                         "\n"
                                         "[Profile0]\n"
                                         "Name=default-default\n"
                                         "IsRelative=1\n"
                                         "Path=2oa8c5r8.default-default\n"
                                         "\n"
                                         "[General]\n"
                                         "StartWithLastProfile=1\n"
                                         "Version=2\n";

// Builds the text of one [ProfileN] section and ends it with a blank line, so sections can be
// joined with + and stay apart. For example, profile(0, "work", "abc.work", true, true) gives
// "[Profile0]\nName=work\nIsRelative=1\nPath=abc.work\nDefault=1\n\n". Default=1 is written only
// when isDefault is set.
QByteArray profile(int number, const QByteArray &name, const QByteArray &path, bool relative = true,
                   bool isDefault = false)
{
    return "[Profile" + QByteArray::number(number) + "]\nName=" + name +
           "\nIsRelative=" + (relative ? "1" : "0") + "\nPath=" + path + "\n" +
           (isDefault ? "Default=1\n" : "") + "\n";
}

// One line per profile as "name|install|path|*" (the default), the home folder written "~".
QStringList described(const QList<FoundProfile> &profiles, const QString &home)
{
    // Each profile becomes "name|install|path|" with a trailing "*" only for the default. This
    // lets a row state its whole expected result as plain strings.
    QStringList lines;
    for (const FoundProfile &p : profiles) {
        QString path = p.path;
        // The home folder is matched with its trailing slash so that a sibling such as "/tmp/abc2"
        // is not shortened for home "/tmp/abc". mid() keeps the leading slash:
        // "/tmp/abc/.thunderbird/a" becomes "~/.thunderbird/a".
        if (path.startsWith(home + QLatin1Char('/')))
            path = QStringLiteral("~") + path.mid(home.size());
        lines.append(
            QStringList{p.name, p.install, path, p.isDefault ? QStringLiteral("*") : ""}.join(
                QLatin1Char('|')));
    }
    return lines;
}

} // namespace

class TestProfiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layouts_data();
    void layouts();
    void noHome();
    void fifoInPlaceOfTheIni();
    void specialFilesInPlaceOfPrefs_data();
    void specialFilesInPlaceOfPrefs();
};

// Each row builds a fresh home folder from folders, files and links, then gives the listing
// FindProfiles must return and the path field of the profile DefaultProfile must pick, or "" for
// none.
void TestProfiles::layouts_data()
{
    // Folders made below home; files as "path" then their text ("@HOME@" is the home folder);
    // links as "link" then "target".
    QTest::addColumn<QStringList>("folders");
    // The list alternates a path relative to home and that file's text. layouts() reads it in
    // pairs, so a path with no text after it is never written.
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("expectedDefault");

    const QByteArray ini = kDesktop.toUtf8() + "/profiles.ini";
    const QByteArray snapIni = kSnap.toUtf8() + "/profiles.ini";
    const QByteArray flatpakIni = kFlatpak.toUtf8() + "/profiles.ini";

    QTest::newRow("relative path, Default=1")
        << QStringList{".thunderbird/abc.work"}
        << QList<QByteArray>{ini, profile(0, "work", "abc.work", true, true)} << QStringList{}
        << QStringList{"work|Thunderbird|~/.thunderbird/abc.work|*"} << "~/.thunderbird/abc.work";
    QTest::newRow("absolute path")
        << QStringList{"elsewhere/prof", ".thunderbird"}
        << QList<QByteArray>{ini, profile(0, "moved", "@HOME@/elsewhere/./prof/", false, true)}
        << QStringList{} << QStringList{"moved|Thunderbird|~/elsewhere/prof|*"}
        << "~/elsewhere/prof";
    // The [Install…] section names 2oa8c5r8.default-default, and that profile wins over Profile1's
    // Default=1. It is also listed first: the expected order follows the section numbers, not
    // their order in the file.
    QTest::newRow("as Thunderbird writes it: [Install] Default= beats Default=1")
        << QStringList{".thunderbird/2d77m049.default", ".thunderbird/2oa8c5r8.default-default"}
        << QList<QByteArray>{ini, kWrittenByThunderbird} << QStringList{}
        << QStringList{"default-default|Thunderbird|~/.thunderbird/2oa8c5r8.default-default|*",
                       "default|Thunderbird|~/.thunderbird/2d77m049.default|"}
        << "~/.thunderbird/2oa8c5r8.default-default";
    // The same file, but the folder that [Install] names is not made, so the choice falls back to
    // the Default=1 of the profile that is still there.
    QTest::newRow("[Install] Default= of a folder that is gone: Default=1")
        << QStringList{".thunderbird/2d77m049.default"}
        << QList<QByteArray>{ini, kWrittenByThunderbird} << QStringList{}
        << QStringList{"default|Thunderbird|~/.thunderbird/2d77m049.default|*"}
        << "~/.thunderbird/2d77m049.default";
    // The first [Install] section names "gone", which has no folder, so the second one's "b" is
    // chosen. Profile a's Default=1 does not carry the mark.
    QTest::newRow("two builds share the folder: the first [Install] naming a profile")
        << QStringList{".thunderbird/a", ".thunderbird/b"}
        << QList<QByteArray>{ini, "[InstallAAAA]\nDefault=gone\n\n[InstallBBBB]\nDefault=b\n\n" +
                                      profile(0, "a", "a", true, true) + profile(1, "b", "b")}
        << QStringList{}
        << QStringList{"a|Thunderbird|~/.thunderbird/a|", "b|Thunderbird|~/.thunderbird/b|*"}
        << "~/.thunderbird/b";
    QTest::newRow("[Install] Default= written as an absolute path")
        << QStringList{".thunderbird/a", ".thunderbird/b"}
        << QList<QByteArray>{ini, "[InstallAAAA]\nDefault=@HOME@/.thunderbird/b\n\n" +
                                      profile(0, "a", "a", true, true) + profile(1, "b", "b")}
        << QStringList{}
        << QStringList{"a|Thunderbird|~/.thunderbird/a|", "b|Thunderbird|~/.thunderbird/b|*"}
        << "~/.thunderbird/b";
    // A single listed profile gets the mark even though nothing in the file marks it.
    QTest::newRow("the only profile, unmarked")
        << QStringList{".thunderbird/x.only"}
        << QList<QByteArray>{ini, profile(0, "only", "x.only")} << QStringList{}
        << QStringList{"only|Thunderbird|~/.thunderbird/x.only|*"} << "~/.thunderbird/x.only";
    // With two unmarked profiles no line carries "*" and DefaultProfile must return nothing, hence
    // the empty expected path.
    QTest::newRow("two profiles, none marked: no default")
        << QStringList{".thunderbird/a", ".thunderbird/b"}
        << QList<QByteArray>{ini, profile(0, "a", "a") + profile(1, "b", "b")} << QStringList{}
        << QStringList{"a|Thunderbird|~/.thunderbird/a|", "b|Thunderbird|~/.thunderbird/b|"} << "";
    // The missing "gone" folder drops out of the listing together with its Default=1, and "here",
    // the one profile left, is the default.
    QTest::newRow("a profile folder that is gone is not listed, nor made the only one")
        << QStringList{".thunderbird/here"}
        << QList<QByteArray>{ini,
                             profile(0, "gone", "gone", true, true) + profile(1, "here", "here")}
        << QStringList{} << QStringList{"here|Thunderbird|~/.thunderbird/here|*"}
        << "~/.thunderbird/here";
    QTest::newRow("Snap") << QStringList{kSnap + "/s.default"}
                          << QList<QByteArray>{snapIni, profile(0, "snappy", "s.default")}
                          << QStringList{}
                          << QStringList{"snappy|Thunderbird (Snap)|~/" + kSnap + "/s.default|*"}
                          << "~/" + kSnap + "/s.default";
    QTest::newRow("Flatpak") << QStringList{kFlatpak + "/f.default"}
                             << QList<QByteArray>{flatpakIni, profile(0, "flat", "f.default")}
                             << QStringList{}
                             << QStringList{"flat|Thunderbird (Flatpak)|~/" + kFlatpak +
                                            "/f.default|*"}
                             << "~/" + kFlatpak + "/f.default";
    // The folders are made Flatpak first, yet the expected listing runs desktop, Snap, Flatpak.
    // The desktop install marks no profile, so DefaultProfile takes the Snap one, the next in that
    // order.
    QTest::newRow("every installation, in order; the first one's default opens")
        << QStringList{kFlatpak + "/f", kSnap + "/s", ".thunderbird/a", ".thunderbird/b"}
        << QList<QByteArray>{flatpakIni, profile(0, "flat", "f", true, true),
                             snapIni,    profile(0, "snappy", "s", true, true),
                             ini,        profile(0, "a", "a") + profile(1, "b", "b")}
        << QStringList{}
        << QStringList{"a|Thunderbird|~/.thunderbird/a|", "b|Thunderbird|~/.thunderbird/b|",
                       "snappy|Thunderbird (Snap)|~/" + kSnap + "/s|*",
                       "flat|Thunderbird (Flatpak)|~/" + kFlatpak + "/f|*"}
        << "~/" + kSnap + "/s";
    // Both files point at the same folder, one by an absolute path and one relative to Snap's
    // folder. It is listed once, with the desktop entry's name and install, because that entry
    // comes first.
    QTest::newRow("one profile listed by two installations: once, as the first lists it")
        << QStringList{kSnap + "/shared"}
        << QList<QByteArray>{ini,
                             profile(0, "from desktop", "@HOME@/" + kSnap.toUtf8() + "/shared",
                                     false),
                             snapIni, profile(0, "from snap", "shared", true, true)}
        << QStringList{} << QStringList{"from desktop|Thunderbird|~/" + kSnap + "/shared|*"}
        << "~/" + kSnap + "/shared";
    // The link at snap/thunderbird/common/.thunderbird points to the desktop folder. Its parent is
    // made among the folders, so QFile::link has a place to create it. The one profile reached
    // both ways appears only under the desktop install.
    QTest::newRow("Snap's folder a link to the desktop one: listed once")
        << QStringList{".thunderbird/p", "snap/thunderbird/common"}
        << QList<QByteArray>{ini, profile(0, "p", "p", true, true)}
        << QStringList{kSnap, "@HOME@/.thunderbird"}
        << QStringList{"p|Thunderbird|~/.thunderbird/p|*"} << "~/.thunderbird/p";
    // Commas, a backslash and quotes in the name and non-ASCII in paths must come back unchanged.
    // The backslash is not treated as an escape.
    QTest::newRow("commas, backslash and non-ASCII in names and paths")
        << QStringList{".thunderbird/Zoë, Arbeit", "Ünï,x dir"}
        << QList<QByteArray>{ini, profile(0, "Zoë, Arbeit", "Zoë, Arbeit", true, true) +
                                      profile(1, "a\\b, \"quoted\"", "@HOME@/Ünï,x dir", false)}
        << QStringList{}
        << QStringList{"Zoë, Arbeit|Thunderbird|~/.thunderbird/Zoë, Arbeit|*",
                       "a\\b, \"quoted\"|Thunderbird|~/Ünï,x dir|"}
        << "~/.thunderbird/Zoë, Arbeit";
    // The key line "  Name = two " must yield "two", so spaces are trimmed around the key and the
    // value. A BOM, CRLF endings and ";" or "#" comment lines must not stop parsing. Without
    // IsRelative the paths are still taken under .thunderbird.
    QTest::newRow("sections out of order, CRLF, spaces, comments, a BOM")
        << QStringList{".thunderbird/one", ".thunderbird/two"}
        << QList<QByteArray>{ini, "\xEF\xBB\xBF; made by hand\r\n[Profile1]\r\n  Name = two \r\n"
                                  "Path=two\r\n# note\r\n[Profile0]\r\nName=one\r\nPath=one\r\n"
                                  "Default=1\r\n"}
        << QStringList{}
        << QStringList{"one|Thunderbird|~/.thunderbird/one|*",
                       "two|Thunderbird|~/.thunderbird/two|"}
        << "~/.thunderbird/one";
    // With no Name= the folder name becomes the profile name, and a missing IsRelative again means
    // relative.
    QTest::newRow("no name: the folder's")
        << QStringList{".thunderbird/x.unnamed"}
        << QList<QByteArray>{ini, "[Profile0]\nPath=x.unnamed\n"} << QStringList{}
        << QStringList{"x.unnamed|Thunderbird|~/.thunderbird/x.unnamed|*"}
        << "~/.thunderbird/x.unnamed";
    // None of these headers counts as a profile section: the plural [Profiles], a non-number, a
    // negative number, [General], and an unclosed bracket. The folder a exists, yet nothing is
    // listed.
    QTest::newRow("sections that are no profiles")
        << QStringList{".thunderbird/a"}
        << QList<QByteArray>{ini, "[Profiles]\nPath=a\n[ProfileX]\nPath=a\n[Profile-1]\nPath=a\n"
                                  "[General]\nPath=a\n[Profile0\nPath=a\n"}
        << QStringList{} << QStringList{} << "";
    QTest::newRow("empty profiles.ini")
        << QStringList{".thunderbird/a"} << QList<QByteArray>{ini, ""} << QStringList{}
        << QStringList{} << "";
    QTest::newRow("no profiles.ini") << QStringList{".thunderbird/a"} << QList<QByteArray>{}
                                     << QStringList{} << QStringList{} << "";
    // A folder where profiles.ini should be, next to a real profile folder, must give an empty
    // result rather than a failure.
    QTest::newRow("a folder named profiles.ini")
        << QStringList{".thunderbird/profiles.ini", ".thunderbird/a"} << QList<QByteArray>{}
        << QStringList{} << QStringList{} << "";
    // Since 7919 is odd, each run of 256 consecutive values of i yields every byte value once. The
    // 70000 bytes therefore include NUL, CR and high bytes. The profile after them, on its own
    // line, must still be found.
    QByteArray garbage;
    for (int i = 0; i < 70000; ++i)
        garbage.append(char((i * 7919) % 256));
    QTest::newRow("garbage") << QStringList{".thunderbird/a"}
                             << QList<QByteArray>{ini, garbage + "\n" + profile(0, "a", "a")}
                             << QStringList{} << QStringList{"a|Thunderbird|~/.thunderbird/a|*"}
                             << "~/.thunderbird/a";
    // Beyond the cap nothing is read: the profile after it is not listed, the one before is.
    const QByteArray filler(sonavell::thunderbird::ProfilesIniCap, 'x');
    // The filler on a comment line pushes Profile1 past ProfilesIniCap. Only "early" is read, so
    // it is the one listed profile and becomes the default, while the Default=1 of "late" is never
    // seen.
    QTest::newRow("oversized") << QStringList{".thunderbird/early", ".thunderbird/late"}
                               << QList<QByteArray>{ini, profile(0, "early", "early") + "; " +
                                                             filler + "\n" +
                                                             profile(1, "late", "late", true, true)}
                               << QStringList{}
                               << QStringList{"early|Thunderbird|~/.thunderbird/early|*"}
                               << "~/.thunderbird/early";
    // Builds MaxProfilesPerInstall + 5 sections that all name the same folder p. The expected
    // result is one unmarked line and no default.
    QByteArray many;
    for (int i = 0; i < sonavell::thunderbird::MaxProfilesPerInstall + 5; ++i)
        many += profile(i, "p", "p");
    QTest::newRow("more profiles than are taken")
        << QStringList{".thunderbird/p"} << QList<QByteArray>{ini, many} << QStringList{}
        << QStringList{"p|Thunderbird|~/.thunderbird/p|"} << "";
}

// The QTemporaryDir is removed when the test ends, so each row starts from an empty home folder.
void TestProfiles::layouts()
{
    QFETCH(QStringList, folders);
    QFETCH(QList<QByteArray>, files);
    QFETCH(QStringList, links);
    QFETCH(QStringList, expected);
    QFETCH(QString, expectedDefault);
    QTemporaryDir dir;
    const QString home = dir.path();
    for (const QString &folder : folders)
        QVERIFY(QDir(home).mkpath(folder));
    for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
        QFile f(home + QLatin1Char('/') + QString::fromUtf8(files[i]));
        // The parent folders are made here as well, because some rows write an ini whose folder is
        // not in their folder list.
        QVERIFY(QDir().mkpath(QFileInfo(f).path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The text is copied before "@HOME@" is replaced, because replace() changes the array it
        // is called on.
        f.write(QByteArray(files[i + 1]).replace("@HOME@", home.toUtf8()));
    }
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        // QFile::link takes the target first and the new link's name second. This is why the pair
        // is listed as link then target.
        QVERIFY(QFile::link(QString(links[i + 1]).replace(QStringLiteral("@HOME@"), home),
                            home + QLatin1Char('/') + links[i]));
    }

    const QList<FoundProfile> found = FindProfiles(home);
    QCOMPARE(described(found, home), expected);
    // Every returned path must already be in clean form. The "absolute path" row writes
    // "elsewhere/./prof/" to check that "./" and a trailing slash are removed.
    for (const FoundProfile &p : found)
        QCOMPARE(p.path, QDir::cleanPath(p.path));

    const auto chosen = DefaultProfile(home);
    // Only the path field of the chosen profile is compared, and it is an empty string when there
    // is none.
    QCOMPARE(chosen ? described({*chosen}, home).constFirst().section(QLatin1Char('|'), 2, 2)
                    : QString(),
             expectedDefault);
    // Spelled however, the home folder finds the same.
    QCOMPARE(FindProfiles(home + QStringLiteral("/./")), found);
}

// An empty home folder must give no profiles and no default.
void TestProfiles::noHome()
{
    QVERIFY(FindProfiles(QString()).isEmpty());
    QVERIFY(!DefaultProfile(QString()));
}

// A FIFO where profiles.ini should be would block a reader for ever.
void TestProfiles::fifoInPlaceOfTheIni()
{
    QTemporaryDir dir;
    // A real profile folder exists, so the empty result can only come from the FIFO at
    // profiles.ini.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral(".thunderbird/a")));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(".thunderbird/profiles.ini")).constData(),
                     0600) == 0);
    // Returning at all shows the FIFO was not opened for reading.
    QVERIFY(FindProfiles(dir.path()).isEmpty());
    QVERIFY(!DefaultProfile(dir.path()));
}

// Each kind names what is put in place of prefs.js. All kinds but "folder" go to
// hostile::placeSpecial.
void TestProfiles::specialFilesInPlaceOfPrefs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("FIFO");
    QTest::newRow("link to a FIFO") << QStringLiteral("link to a FIFO");
    QTest::newRow("link to /dev/zero") << QStringLiteral("/dev/zero");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// prefs.js is read only when it is a regular file: a FIFO blocked the start for ever, and
// /dev/zero read as sixteen megabytes of nothing, taken for preferences without a word.
void TestProfiles::specialFilesInPlaceOfPrefs()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The temporary folder itself serves as the profile, with prefs.js directly inside it.
    const QString prefs = dir.filePath(QStringLiteral("prefs.js"));
    QString fifo;
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(prefs));
    else
        QVERIFY(hostile::placeSpecial(kind, prefs, dir.path(), &fifo));
    // The lambda captures the shared pointer by value, so the string it writes to stays alive as
    // long as any copy of the lambda does. The test reads it after endsWithin returns.
    auto error = std::make_shared<QString>();
    const QString profile = dir.path();
    const bool ended = hostile::endsWithin(
        [profile, error] {
            auto read = sonavell::thunderbird::Prefs::read(profile);
            *error = read ? QStringLiteral("read") : read.error();
        },
        30000, {fifo});
    QVERIFY2(ended, "reading prefs.js blocked");
    // The error must both explain the refusal and name the path of the prefs.js it refused.
    QVERIFY2(error->contains(QLatin1String("not a regular file")), qPrintable(*error));
    QVERIFY2(error->contains(prefs), qPrintable(*error));
}

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
