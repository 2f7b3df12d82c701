// sonavell-inspect as a user runs it: a real process over the sample store.
#include "../thunderbird/fakehome.h"
#include "../unusablestores.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compile-time path into the source tree. The listing, detail and `--all` tests below expect its
// fixed contents: 11 appointments and 10 items in each other folder, 51 in all.
const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");

// Outcome of one run of the program. A run that times out or crashes keeps `exitCode` at -1 and
// both texts empty, so any comparison against a real exit code fails.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the binary at `SONAVELL_INSPECT_PATH` with `args` and waits up to 120000 ms, two minutes.
// Output and errors are decoded as UTF-8. Tests that must not see the real home, settings or cache
// pass their own `env` with `HOME` or XDG folders pointed at temporary directories.
Run inspect(const QStringList &args,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SONAVELL_INSPECT_PATH), args);
    Run r;
    // A timeout makes `waitForFinished` return false and a crash gives `CrashExit`. Either way
    // nothing is read, and the default `Run` is returned.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    // The exit code only means something after a normal exit, which is why it is read after the
    // check above.
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Maps every file below `root`, hidden ones and subfolders included, to its SHA-256 in hex plus
// its modification time with milliseconds. Two equal maps therefore show that no file was added,
// removed, rewritten or even touched.
QMap<QString, QByteArray> fingerprint(const QString &root)
{
    QMap<QString, QByteArray> result;
    // `QDir::Hidden` makes dot files count too, so a hidden file created or changed by the program
    // still alters the map.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened still gets an entry under this marker, so its presence and
        // modification time are still compared.
        QByteArray sum = "unreadable";
        if (f.open(QIODevice::ReadOnly))
            sum = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        result.insert(
            path, sum + ' ' + it.fileInfo().lastModified().toString(Qt::ISODateWithMs).toLatin1());
    }
    return result;
}

// Entry IDs listed under a folder heading.
QStringList listedIds(const QString &listing, const QString &folder)
{
    // Scans the listing line by line. `inside` records whether the last heading seen was `folder`.
    QStringList ids;
    bool inside = false;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        // Any line without a leading space is a heading and ends the previous folder. That
        // includes the empty line after the output's final newline.
        if (!line.startsWith(QLatin1Char(' '))) {
            inside = line == folder;
            continue;
        }
        // Only the first space-separated word of an indented line is kept. For example, "  ABC123
        // Jürgen Weiß-…" under the wanted heading adds "ABC123".
        if (inside)
            ids.append(line.trimmed().section(QLatin1Char(' '), 0, 0));
    }
    return ids;
}

} // namespace

// Each slot runs the real binary as a child process. Checks are made only on its exit code,
// standard output, standard error and the files it leaves behind.
class TestInspect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode is switched on in this test process only. The child processes are kept away from
    // real folders through the environment variables each test sets.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Exit code 0 and usage text naming the options and the "none found" outcome that `--find` can
    // report.
    void help()
    {
        const Run r = inspect({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(QLatin1String("--store")));
        QVERIFY(r.out.contains(QLatin1String("--all")));
        QVERIFY(r.out.contains(QLatin1String("entry-id")));
        QVERIFY(r.out.contains(QLatin1String("--find")));
        QVERIFY(r.out.contains(QLatin1String("none found")));
    }

    // Each store on a line of its own: the value for --store, its name, what it holds, where.
    void findProfiles_data()
    {
        QTest::addColumn<QStringList>("desktop"); // folder, name, folder, name, …; first default
        QTest::addColumn<QStringList>("snap");
        QTest::addColumn<QStringList>("expected"); // "~" is the home folder
        QTest::addColumn<int>("exitCode");
        // No profile anywhere gives exit 3 and no output lines. `findProfiles` then also requires
        // a message on standard error.
        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{} << 3;
        // The comma and "ë" must come through unchanged in both the profile name and its folder.
        // The name is printed inside double quotes.
        QTest::newRow("one, a comma and non-ASCII in its name and folder")
            << QStringList{QStringLiteral("x.Zoë, Post"), QStringLiteral("Zoë, Post")}
            << QStringList{}
            << QStringList{QStringLiteral("~/.thunderbird/x.Zoë, Post\tThunderbird profile \"Zoë, "
                                          "Post\"\t0 mails, 0 events, 2 contacts\t~/.thunderbird/"
                                          "x.Zoë, Post")}
            << 0;
        // A name or folder read from a file reaches the terminal escaped: ESC would start a
        // terminal sequence (a new window title, a cleared screen), U+202E turns text around.
        QTest::newRow("control characters in its name and folder")
            << QStringList{QStringLiteral("e.\x1b[31mred"),
                           QStringLiteral("\x1b]0;title\x07"
                                          "Evil\x1b[2J\u202Eexe.txt\x7f")}
            << QStringList{}
            << QStringList{QStringLiteral(
                   "~/.thunderbird/e.\\x1b[31mred\tThunderbird profile \"\\x1b]0;title\\x07"
                   "Evil\\x1b[2J\\u202eexe.txt\\x7f\"\t0 mails, 0 events, 2 contacts\t"
                   "~/.thunderbird/e.\\x1b[31mred")}
            << 0;
        // Desktop profiles are listed in the order written, before the Snap installation's
        // profile.
        QTest::newRow("two installations")
            << QStringList{QStringLiteral("a.work"), QStringLiteral("work"),
                           QStringLiteral("b.home"), QStringLiteral("home")}
            << QStringList{QStringLiteral("s.default"), QStringLiteral("default")}
            << QStringList{QStringLiteral("~/.thunderbird/a.work\tThunderbird profile \"work\"\t0 "
                                          "mails, 0 events, 2 contacts\t~/.thunderbird/a.work"),
                           QStringLiteral("~/.thunderbird/b.home\tThunderbird profile \"home\"\t0 "
                                          "mails, 0 events, 2 contacts\t~/.thunderbird/b.home"),
                           QStringLiteral("~/snap/thunderbird/common/.thunderbird/s.default\t"
                                          "Thunderbird (Snap) profile \"default\"\t0 "
                                          "mails, 0 events, 2 contacts\t~/snap/thunderbird/"
                                          "common/.thunderbird/s.default")}
            << 0;
    }

    // Builds a fake home with the given profiles, runs `--find` with that home, and compares every
    // output line after turning "~" into the temporary home's path.
    void findProfiles()
    {
        QFETCH(QStringList, desktop);
        QFETCH(QStringList, snap);
        QFETCH(QStringList, expected);
        QFETCH(int, exitCode);
        QTemporaryDir home;
        // `pairs` alternates folder and name. The first pair, `i == 0`, is marked as the default
        // profile. A trailing unpaired element is ignored, because the loop needs `i + 1 < size`.
        const auto write = [&](const QString &install, const QStringList &pairs) {
            QList<sonavell::test::FakeProfile> profiles;
            for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
                profiles.append({pairs[i], pairs[i + 1], i == 0});
            // An empty list writes nothing and counts as success. Otherwise success means
            // `WriteProfiles` returned a non-empty path.
            return profiles.isEmpty() ||
                   !sonavell::test::WriteProfiles(home.path(), install, profiles).isEmpty();
        };
        QVERIFY(write(QStringLiteral(".thunderbird"), desktop));
        QVERIFY(write(QStringLiteral("snap/thunderbird/common/.thunderbird"), snap));
        // `HOME` sends the program to the fake profiles. The XDG settings and data folders are
        // paths inside the temporary home that are never created, so the check at the end can tell
        // whether `--find` created one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        const Run r = inspect({QStringLiteral("--find")}, env);
        QCOMPARE(r.exitCode, exitCode);
        QStringList lines;
        // Every "~" becomes the home path. For example, "~/.thunderbird/a.work" becomes
        // "<tmp>/.thunderbird/a.work" in both the first and the last column.
        for (const QString &line : expected)
            lines.append(QString(line).replace(QLatin1Char('~'), home.path()));
        // `SkipEmptyParts` drops the empty piece after the final newline, so only real lines are
        // compared.
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
        // Standard error is empty exactly when the search succeeded. With no profiles, the exit
        // code 3 comes with a message there.
        QCOMPARE(r.err.isEmpty(), exitCode == 0);
        // `--find` only reads: it must not create the settings folder named by `XDG_CONFIG_HOME`.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("config"))));
    }

    // Each row is a combination that the command line refuses: an unknown option, two entry IDs,
    // or an entry ID, `--all` and `--find` mixed.
    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")};
        QTest::newRow("two entry IDs") << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("entry ID and --all")
            << QStringList{QStringLiteral("A"), QStringLiteral("--all")};
        QTest::newRow("--find and an entry ID")
            << QStringList{QStringLiteral("--find"), QStringLiteral("A")};
        QTest::newRow("--find and --all")
            << QStringList{QStringLiteral("--find"), QStringLiteral("--all")};
    }

    void wrongUsage()
    {
        QFETCH(QStringList, args);
        // A usable store is always added, so the only cause of failure is the argument combination
        // itself.
        const Run r = inspect(args + QStringList{QStringLiteral("--store"), kSampleStore});
        // Usage errors have their own exit code 2, distinct from 1 for an unknown entry and 3 for
        // an unusable store.
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(r.out.isEmpty());
    }

    // The same reasons as the program's start-up, for every way of running it.
    void unusableStore_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("args");
        // The three ways to run are listing (no extra argument), `--all` and an entry ID. Each is
        // crossed with every entry of `kUnusableStores`, giving one row such as "<store>, --all"
        // per pair.
        const QStringList ways[] = {{}, {QStringLiteral("--all")}, {QStringLiteral("ABC")}};
        for (const QStringList &args : ways) {
            // The row name uses "list" for the empty argument list and otherwise the single
            // argument.
            const QString way = args.isEmpty() ? QStringLiteral("list") : args.first();
            for (const UnusableStore &store : kUnusableStores)
                QTest::newRow(qPrintable(QLatin1String(store.name) + QStringLiteral(", ") + way))
                    << QString::fromLatin1(store.name) << QString::fromLatin1(store.reason) << args;
        }
    }

    void unusableStore()
    {
        QFETCH(QString, store);
        QFETCH(QString, reason);
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        // `makeUnusableStore` builds the broken store in `dir` and returns an empty path if it
        // could not.
        const QString path = makeUnusableStore(dir, store);
        QVERIFY(!path.isEmpty());
        const Run r = inspect(QStringList{QStringLiteral("--store"), path} + args);
        QCOMPARE(r.exitCode, 3);
        // `reason` holds a `%1` for the path. Standard error must be exactly that one line, with
        // the program's name in front.
        QCOMPARE(r.err,
                 QStringLiteral("sonavell-inspect: ") + reason.arg(path) + QLatin1Char('\n'));
        QVERIFY(r.out.isEmpty());
    }

    // One ID has the right shape but names nothing; the other is not an ID at all. Both must be
    // reported the same way.
    void unknownEntryId_data()
    {
        QTest::addColumn<QString>("entryId");
        // 8 digits followed by 40 zeros make an ID 48 characters long.
        QTest::newRow("no such item") << QStringLiteral("00000006") + QString(40, QLatin1Char('0'));
        QTest::newRow("not an entry ID") << QStringLiteral("hello");
    }

    void unknownEntryId()
    {
        QFETCH(QString, entryId);
        const Run r = inspect({QStringLiteral("--store"), kSampleStore, entryId});
        // Exit 1 marks an unknown item, apart from 2 for usage errors and 3 for an unusable store.
        // The message must repeat the ID given.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(entryId));
        QVERIFY(r.out.isEmpty());
    }

    // Listing the sample store prints five unindented folder headings in a fixed order. Each item
    // sits under its heading on a line indented by two spaces.
    void listsEachFolder()
    {
        const Run r = inspect({QStringLiteral("--store"), kSampleStore});
        QCOMPARE(r.exitCode, 0);
        // Collects the headings. Unlike `listedIds`, this skips empty lines, so the trailing empty
        // line is not taken as a heading.
        const QStringList headings = [&] {
            QStringList h;
            for (const QString &line : r.out.split(QLatin1Char('\n'))) {
                if (!line.isEmpty() && !line.startsWith(QLatin1Char(' ')))
                    h.append(line);
            }
            return h;
        }();
        // Order matters: the five headings must appear exactly in this sequence.
        QCOMPARE(headings, (QStringList{"Appointments", "Contacts", "Mail", "Tasks", "Notes"}));
        QCOMPARE(listedIds(r.out, QStringLiteral("Appointments")).size(), 11);
        QCOMPARE(listedIds(r.out, QStringLiteral("Contacts")).size(), 10);
        QCOMPARE(listedIds(r.out, QStringLiteral("Mail")).size(), 10);
        QCOMPARE(listedIds(r.out, QStringLiteral("Tasks")).size(), 10);
        QCOMPARE(listedIds(r.out, QStringLiteral("Notes")).size(), 10);
        // A mail line shows sender and subject joined by "-". An unread mail ends in "  [unread]".
        QVERIFY(r.out.contains(
            QStringLiteral("  Jürgen Weiß-Grüße aus München – Messetermine 2026\n")));
        QVERIFY(r.out.contains(
            QStringLiteral("  Akiko Tanaka-Re: Quarterly budget review  [unread]\n")));
    }

    // The window's listing cache: the first listing writes it, the next lists from it and
    // leaves it as it is, with the same output.
    void listsThroughTheWindowsCache()
    {
        // A fresh cache folder, so the first run starts from an empty cache and everything it
        // writes can be seen.
        QTemporaryDir cache;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the cache location is redirected. The store and settings come from the usual
        // environment and `--store`.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        const Run first = inspect({QStringLiteral("--store"), kSampleStore}, env);
        QCOMPARE(first.exitCode, 0);
        const auto written = fingerprint(cache.filePath(QStringLiteral("sonavell")));
        // The cache must hold at least three files. On failure, the message lists the paths found.
        QVERIFY2(written.size() >= 3, qPrintable(QStringList(written.keys()).join(u' ')));
        const Run second = inspect({QStringLiteral("--store"), kSampleStore}, env);
        QCOMPARE(second.exitCode, 0);
        // A listing read from the cache must match the one that built it, character for character.
        QCOMPARE(second.out, first.out);
        // Equal fingerprints, modification times included, show that the second run neither
        // rewrote nor touched any cache file.
        QCOMPARE(fingerprint(cache.filePath(QStringLiteral("sonavell"))), written);
    }

    // Takes entry IDs from a real listing, so the test does not depend on how IDs look. It then
    // checks one note and one mail in detail.
    void detailsOfOneItem()
    {
        const Run listing = inspect({QStringLiteral("--store"), kSampleStore});
        // `value(0)` gives an empty string when the Notes folder lists nothing, which the next
        // check catches.
        const QString note = listedIds(listing.out, QStringLiteral("Notes")).value(0);
        QVERIFY(!note.isEmpty());
        const Run r = inspect({QStringLiteral("--store"), kSampleStore, note});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first line names the folder and the ID. Each following line is "Name = value".
        QCOMPARE(lines.value(0), QStringLiteral("Notes ") + note);
        // A note has six rows. A newline inside a value is printed as backslash-n, as in the
        // `Body` check below, so each row stays on one line.
        QCOMPARE(lines.mid(1).size(), 6);
        QVERIFY(lines.contains(QStringLiteral("Subject = Guest Wi-Fi")));
        QVERIFY(lines.contains(QStringLiteral("Color = 3")));
        QVERIFY(lines.contains(QStringLiteral(
            "Body = Network: Harbour-Guest\\nThe password changes every month; reception has it "
            "(extension 0155).")));

        // The fifth mail in the listing is the board-pack message checked below.
        const QString mail = listedIds(listing.out, QStringLiteral("Mail")).value(4);
        const Run m = inspect({QStringLiteral("--store"), kSampleStore, mail});
        QCOMPARE(m.exitCode, 0);
        const QStringList mailLines = m.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One heading plus 44 rows. The mail layout has 45 rows, one of them without a name.
        QCOMPARE(mailLines.size(), 1 + 44);
        QVERIFY(mailLines.contains(
            QStringLiteral("Subject = Board pack for 12 February (confidential)")));
        QVERIFY(mailLines.contains(QStringLiteral("Importance = 2")));
        QVERIFY(mailLines.contains(QStringLiteral("Sensitivity = 3")));
        // A row that has no value in this format prints "Not Available".
        QVERIFY(mailLines.contains(QStringLiteral("SaveSentMessageFolder = Not Available")));
    }

    // `--all` prints every item's details. Running it must leave the store's files and their
    // modification times exactly as they were.
    void allItemsWithoutTouchingTheStore()
    {
        const auto before = fingerprint(kSampleStore);
        const Run r = inspect({QStringLiteral("--store"), kSampleStore, QStringLiteral("--all")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        // The first item's `Subject` line has no newline before it when it starts the output, so
        // it is counted separately. 51 is 11 appointments plus 10 in each of four other folders.
        QCOMPARE(r.out.count(QStringLiteral("\nSubject = ")) +
                     (r.out.startsWith(QLatin1String("Subject = ")) ? 1 : 0),
                 51);
        // Only contacts have a `Gender` row, so this counts the 10 contacts.
        QCOMPARE(r.out.count(QStringLiteral("\nGender = ")), 10);
        QCOMPARE(fingerprint(kSampleStore), before);
    }

    // Three ways the store is chosen without `--store`: the settings file, the default store in
    // the data folder, and a Thunderbird profile found in the home folder.
    void storeFromTheSettings()
    {
        QTemporaryDir config;
        QDir().mkpath(config.filePath(QStringLiteral("sonavell")));
        QFile ini(config.filePath(QStringLiteral("sonavell/sonavell.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Settings file with a `[MailStore]` group whose `Path` is the sample store.
        ini.write("[MailStore]\nPath=" + kSampleStore.toUtf8() + "\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // `HOME` is also redirected, so a real Thunderbird profile cannot be chosen instead of the
        // setting.
        env.insert(QStringLiteral("HOME"), config.path());
        const Run r = inspect({}, env);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(listedIds(r.out, QStringLiteral("Contacts")).size(), 10);

        // Without a setting, the default store in the data folder, absent here.
        QTemporaryDir data;
        // All three folders are paths below `data` that do not exist yet. There is no setting, no
        // data folder and no profile.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), data.filePath(QStringLiteral("home")));
        const Run none = inspect({}, env);
        // No store is found: exit 3, and the message names the expected default location below
        // `data`.
        QCOMPARE(none.exitCode, 3);
        QVERIFY(none.err.contains(data.path()));

        // Without a setting, the profile Thunderbird opens, before the default store.
        const QString profile = sonavell::test::WriteProfiles(
            data.filePath(QStringLiteral("home")), QStringLiteral(".thunderbird"),
            {{QStringLiteral("p.default"), QStringLiteral("p"), true}});
        // `WriteProfiles` returns the profile folder, which is empty on failure.
        QVERIFY(!profile.isEmpty());
        // The example profile Thunderbird filled, in its place.
        const QString example = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data/mbox");
        // Copies the example profile tree into the fake profile, keeping relative paths and
        // creating subfolders as needed.
        QDirIterator files(example, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString copy = profile + QLatin1Char('/') + QDir(example).relativeFilePath(file);
            QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
            // The fake profile already holds prefs.js and the address book.
            QVERIFY(QFile::copy(file, copy) || QFileInfo::exists(copy));
        }
        // With a default profile present, the program lists that profile even though the default
        // store is still absent.
        const Run found = inspect({}, env);
        QCOMPARE(found.exitCode, 0);
        // The example profile holds two contacts, one with the name checked below.
        QCOMPARE(listedIds(found.out, QStringLiteral("Contacts")).size(), 2);
        QVERIFY2(found.out.contains(QStringLiteral("Zoë Ørsted-Ñúñez")), qPrintable(found.out));
        // The error text must not point at the default store below `data`, so the data folder was
        // not the one used.
        QVERIFY(!found.err.contains(data.filePath(QStringLiteral("data"))));
        // Choosing a store without a setting must not create the settings folder.
        QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("config"))));
    }
};

// Runs the tests under a `QCoreApplication`, without a GUI.
QTEST_GUILESS_MAIN(TestInspect)
#include "tst_inspect.moc"
