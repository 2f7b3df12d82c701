/*
 * Qt Test cases for the common layer: the settings store and its defaults, the first-run table and
 * number settings, the program and user folders, the file helpers, the item array, and the text,
 * case, value and spoken-time helpers. Most tests are data-driven: a slot ending in _data adds
 * rows, and the slot of the same name fetches each row in turn. Stores are written into
 * QTemporaryDir folders, and initTestCase puts QStandardPaths into test mode first, so the default
 * store and program folder fall under a test location. userFolders changes environment variables
 * and puts them back through a scope guard.
 */
#include "common/filehelpers.h"
#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "common/spokentime.h"
#include "common/textdecode.h"
#include "common/valuetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace sonavell;

class TestCommon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Must run before any default SettingsStore or ProgramFolder call;
    // settingsLiveInTheUsersConfigFolder checks the result by finding qttest in both paths.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The kinds' fields come from the item layer; common holds the rest, the marker last.
    void generalFirstRunTableWritesMarkerLast()
    {
        const auto table = generalFirstRunSettings(QStringLiteral("/p"));
        // The count is fixed at six, so adding a common first-run setting means changing this
        // line.
        QCOMPARE(table.size(), size_t(6));
        QCOMPARE(table.back().section, QStringLiteral("Install"));
        QCOMPARE(table.back().key, QStringLiteral("IsInitialized"));
        QCOMPARE(table.back().value, QStringLiteral("true"));
        QCOMPARE(table.front().section, QStringLiteral("Install"));
        QCOMPARE(table.front().key, QStringLiteral("Initialized"));
        bool sawFolder = false;
        for (const auto &v : table) {
            // No row may belong to a section ending in Items, as those fields come from the item
            // layer.
            QVERIFY2(!v.section.endsWith(QLatin1String("Items")), qPrintable(v.section));
            // The folder passed in is the base of the MP3 folder: /p gives /p/MP3.
            if (v.key == QLatin1String("MP3Folder")) {
                QCOMPARE(v.value, QStringLiteral("/p/MP3"));
                sawFolder = true;
            }
        }
        QVERIFY(sawFolder);
    }

    // Each row is a section, a key and what a new, empty store reads there before anything is
    // written; an empty expected value means the key reads as empty text.
    void readDefaults_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The marker and the flag settings read as the word False in a new store, and the count
        // and number settings read as digits.
        QTest::newRow("marker") << "Install"
                                << "IsInitialized"
                                << "False";
        QTest::newRow("count") << "MailItems"
                               << "ItemCount"
                               << "0";
        QTest::newRow("field") << "ContactItems"
                               << "3"
                               << "";
        QTest::newRow("voice") << "Voice"
                               << "Name"
                               << "Microsoft Mary";
        QTest::newRow("playlist") << "Storage"
                                  << "PlaylistName"
                                  << "";
        QTest::newRow("leave out quotes") << "MailItems"
                                          << "LeaveOutQuotes"
                                          << "False";
        QTest::newRow("voice by language") << "MailItems"
                                           << "VoiceByLanguage"
                                           << "False";
        QTest::newRow("dates as words") << "Storage"
                                        << "SpeakDates"
                                        << "False";
        QTest::newRow("speed") << "Voice"
                               << "Rate"
                               << "100";
        QTest::newRow("volume") << "Voice"
                                << "Volume"
                                << "100";
    }

    // Only the word true counts as set, in any case and with spaces around it; False, a number or
    // empty text all read as false.
    void flags_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("flag");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("any case, spaces around") << " true " << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("a number is no flag") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void flags()
    {
        QFETCH(QString, stored);
        QFETCH(bool, flag);
        // Each row starts from a file that does not exist yet, where the flag reads false before
        // the write.
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QVERIFY(!store.readFlag(QStringLiteral("Storage"), QStringLiteral("SpeakDates")));
        store.write(QStringLiteral("Storage"), QStringLiteral("SpeakDates"), stored);
        QCOMPARE(store.readFlag(QStringLiteral("Storage"), QStringLiteral("SpeakDates")), flag);
    }
    // Each number setting reads as its fallback when absent, and the fallback is one it may take.
    void numberSettingsFallBackInRange()
    {
        // An empty table would let the loop below pass without checking anything, so emptiness
        // fails first.
        QVERIFY(!numberSettings().empty());
        for (const NumberSetting &n : numberSettings()) {
            QVERIFY(n.minimum <= n.fallback && n.fallback <= n.maximum);
            QCOMPARE(readDefault(n.section, n.key), QString::number(n.fallback));
            QCOMPARE(NumberSettingOf(n.section, n.key), &n);
            QCOMPARE(NumberSettingValue(n, readDefault(n.section, n.key)), n.fallback);
            // A value one below the minimum or one above the maximum is clamped to that end of the
            // range. NumberSettingOf finds each table entry by address and gives null for a key
            // that is not a number setting.
            QCOMPARE(NumberSettingValue(n, QString::number(n.minimum - 1)), n.minimum);
            QCOMPARE(NumberSettingValue(n, QString::number(n.maximum + 1)), n.maximum);
        }
        QCOMPARE(NumberSettingOf(QStringLiteral("Voice"), QStringLiteral("Name")), nullptr);
    }
    // The manual's table of settings to edit by hand gives each number setting's range and
    // what it reads as when missing.
    void manualTellsTheNumberSettings()
    {
        // SONAVELL_SOURCE_DIR is joined to the path as a string literal at compile time, so the
        // manual is read from the source tree, not from an installed copy.
        QFile manual(QStringLiteral(SONAVELL_SOURCE_DIR "/docs/manual/index.html"));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(manual.readAll());
        for (const NumberSetting &n : numberSettings()) {
            // A setting's row is found by its section and key cells, then cut at the next closing
            // tr, so the range and fallback are looked for in that row alone.
            const QString cells =
                QStringLiteral("<td><code>[%1]</code></td><td><code>%2</code></td>")
                    .arg(n.section, n.key);
            const qsizetype at = html.indexOf(cells);
            QVERIFY2(at >= 0, qPrintable(n.key));
            const QString row = html.mid(at, html.indexOf(QLatin1String("</tr>"), at) - at);
            QVERIFY2(row.contains(QStringLiteral("%1 to %2").arg(n.minimum).arg(n.maximum)),
                     qPrintable(row));
            QVERIFY2(row.contains(QStringLiteral("Missing, or no number: %1").arg(n.fallback)),
                     qPrintable(row));
        }
    }
    void readDefaults()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QCOMPARE(store.read(section, key), expected);
        // A written value replaces the default at once in memory, with no sync needed.
        store.write(section, key, QStringLiteral("x"));
        QCOMPARE(store.read(section, key), QStringLiteral("x"));
    }

    void settingsLiveInTheUsersConfigFolder()
    {
        // ProgramFolders builds temp and MP3 by appending to the program folder, and the default
        // store is the store folder below it; none of these is made here.
        SettingsStore store;
        QVERIFY(store.fileName().endsWith(QLatin1String("/sonavell/sonavell.ini")));
        QVERIFY(store.fileName().contains(QLatin1String("qttest")));
        QVERIFY(ProgramFolder().endsWith(QLatin1String("/sonavell")));
        QVERIFY(ProgramFolder().contains(QLatin1String("qttest")));
        const ProgramFolders folders{ProgramFolder()};
        QCOMPARE(folders.temp(), ProgramFolder() + QStringLiteral("/temp"));
        QCOMPARE(folders.mp3(), ProgramFolder() + QStringLiteral("/MP3"));
        QCOMPARE(DefaultStorePath(), ProgramFolder() + QStringLiteral("/store"));
    }

    // Where Evolution and KMail are looked for: the XDG folders when set to absolute paths,
    // else below the home folder.
    void userFolders_data()
    {
        QTest::addColumn<QByteArray>("data");   // XDG_DATA_HOME; "-" unset
        QTest::addColumn<QByteArray>("config"); // XDG_CONFIG_HOME; "-" unset
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("configHome");
        QTest::newRow("unset") << QByteArray("-") << QByteArray("-") << "/h/.local/share"
                               << "/h/.config";
        QTest::newRow("set") << QByteArray("/x/data") << QByteArray("/x/conf") << "/x/data"
                             << "/x/conf";
        QTest::newRow("empty") << QByteArray("") << QByteArray("") << "/h/.local/share"
                               << "/h/.config";
        QTest::newRow("relative, ignored")
            << QByteArray("data") << QByteArray("./conf") << "/h/.local/share"
            << "/h/.config";
    }
    void userFolders()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, config);
        QFETCH(QString, dataHome);
        QFETCH(QString, configHome);
        // Each variable is saved together with whether it was set, so the guard can unset one that
        // was absent instead of leaving it set to empty.
        const QByteArray saved[] = {qgetenv("HOME"), qgetenv("XDG_DATA_HOME"),
                                    qgetenv("XDG_CONFIG_HOME")};
        const bool had[] = {qEnvironmentVariableIsSet("HOME"),
                            qEnvironmentVariableIsSet("XDG_DATA_HOME"),
                            qEnvironmentVariableIsSet("XDG_CONFIG_HOME")};
        const auto restore = qScopeGuard([&] {
            const char *names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
            for (int i = 0; i < 3; ++i)
                had[i] ? qputenv(names[i], saved[i]) : qunsetenv(names[i]);
        });
        qputenv("HOME", "/h");
        // A dash stands for unset. The empty row sets the variables to empty text, which is
        // treated like unset.
        data == "-" ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", data);
        config == "-" ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
        // In the relative row, data and ./conf are not absolute, so both fall back below /h as if
        // unset.
        const UserFolders folders = CurrentUserFolders();
        QCOMPARE(folders.home, QStringLiteral("/h"));
        QCOMPARE(folders.dataHome, dataHome);
        QCOMPARE(folders.configHome, configHome);
    }

    // A line as a user's editor leaves it reads as the text written on it.
    void handWrittenValues_data()
    {
        // Commas must not split a value into a list, and spaces around them are kept; only a value
        // wrapped in double quotes loses the quotes.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("commas and spaces")
            << QByteArray("Flite slt, US English, female") << "Flite slt, US English, female";
        QTest::newRow("commas alone") << QByteArray("Subject,Start") << "Subject,Start";
        QTest::newRow("spaces around commas") << QByteArray("a ,  b ,c") << "a ,  b ,c";
        QTest::newRow("a path") << QByteArray("/home/me/Mail, old") << "/home/me/Mail, old";
        QTest::newRow("a trailing comma") << QByteArray("Subject,") << "Subject,";
        QTest::newRow("quoted as we write it") << QByteArray("\"x, y\"") << "x, y";
        QTest::newRow("no comma") << QByteArray("Subject") << "Subject";
        QTest::newRow("empty") << QByteArray("") << "";
    }
    void handWrittenValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("s.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The line is written raw, as an editor would leave it, between another section and a
            // following key, so a misread would also spoil key 2 or Voice/Name.
            f.write("[Voice]\nName=Other\n\n[MailItems]\n1=" + line + "\n2=Body\n");
        }
        SettingsStore store(ini);
        QCOMPARE(store.read(Section::MailItems, QStringLiteral("1")), expected);
        QCOMPARE(store.read(Section::MailItems, QStringLiteral("2")), QStringLiteral("Body"));
        QCOMPARE(store.read(Section::Voice, Key::Name), QStringLiteral("Other"));
        // Written back and read by a program started anew.
        store.write(Section::MailItems, QStringLiteral("1"), store.read(Section::MailItems, "1"));
        QVERIFY(store.sync());
        QCOMPARE(SettingsStore(ini).read(Section::MailItems, QStringLiteral("1")), expected);
    }

    // What we write reads back the same, whatever it holds.
    void writtenValuesRoundTrip_data()
    {
        // Each value holds something an ini file can give meaning to: commas, quotes, semicolons,
        // a leading at sign, backslashes, an equals sign, a line break, a hash, and text beyond
        // ASCII.
        QTest::addColumn<QString>("value");
        for (const char *value :
             {"a, b", "a,b,", ",", "\"quoted\"", " spaces around ", "semi;colon", "@at",
              "@Variant(x)", "back\\slash", "a=b", "line\nbreak", "#hash", "ünïcode, ✓"})
            QTest::newRow(value) << QString::fromUtf8(value);
    }
    void writtenValuesRoundTrip()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("s.ini"));
        {
            // Read back once from the store that wrote it and again, after the store is gone, by a
            // new store on the file.
            SettingsStore store(ini);
            store.write(Section::MailStore, Key::Path, value);
            QVERIFY(store.sync());
            QCOMPARE(store.read(Section::MailStore, Key::Path), value);
        }
        QCOMPARE(SettingsStore(ini).read(Section::MailStore, Key::Path), value);
    }

    // Values held only in memory: what the file holds comes first, and nothing is written.
    void unwrittenValues()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("s.ini"));
        const QByteArray text = "[MailStore]\nPath=/srv/mail\n";
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        {
            // useUnwritten fills only keys the file lacks. The file's Path wins over /elsewhere,
            // the Name absent from the file comes from memory and counts as contained, and a key
            // in neither gives the caller's fallback, none.
            SettingsStore store(ini);
            store.useUnwritten({{Section::MailStore, Key::Path, QStringLiteral("/elsewhere")},
                                {Section::Voice, Key::Name, QStringLiteral("Flite slt, x")}});
            QCOMPARE(store.read(Section::MailStore, Key::Path), QStringLiteral("/srv/mail"));
            QCOMPARE(store.read(Section::Voice, Key::Name), QStringLiteral("Flite slt, x"));
            QVERIFY(store.contains(Section::Voice, Key::Name));
            QCOMPARE(store.read(Section::Storage, Key::PlaylistName, QStringLiteral("none")),
                     QStringLiteral("none"));
            QVERIFY(store.sync());
        }
        // The file is byte for byte what was written before; a store over a file that never
        // existed syncs without making one.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), text);
        SettingsStore none(dir.filePath(QStringLiteral("none.ini")));
        none.useUnwritten({{Section::Voice, Key::Name, QStringLiteral("x")}});
        QVERIFY(none.sync());
        QVERIFY(!QFileInfo::exists(none.fileName()));
    }

    // A file that cannot be written: sync says why; save leaves what memory holds as it was.
    void unwritableFile_data()
    {
        QTest::addColumn<QString>("blocker"); // a file where a folder would be, or the reverse
        QTest::addColumn<QString>("reason");
        // In the first row a file named config stands where the folder must be, and the error must
        // say is no folder. In the second, s.ini itself is a folder.
        QTest::newRow("folder is a file") << "config"
                                          << "is no folder";
        QTest::newRow("file is a folder") << "config/s.ini"
                                          << "";
    }
    void unwritableFile()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("config/s.ini"));
        // A blocker ending in .ini makes the settings file's own path a folder; any other blocker
        // becomes an empty file.
        if (blocker.endsWith(QLatin1String(".ini"))) {
            QVERIFY(QDir().mkpath(ini));
        } else {
            QFile f(dir.filePath(blocker));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SettingsStore store(ini);
        store.write(Section::Voice, Key::Name, QStringLiteral("First"));
        const Status synced = store.sync();
        QVERIFY(!synced);
        QVERIFY2(synced.error().contains(ini), qPrintable(synced.error()));
        QVERIFY2(synced.error().contains(reason), qPrintable(synced.error()));
        // Held for the rest of the run, as the first run's values are.
        QCOMPARE(store.read(Section::Voice, Key::Name), QStringLiteral("First"));

        // save takes several writes at once, one key twice. When the file cannot be written, none
        // of them stays in memory, and the error is the one sync gave.
        const Status saved = store.save({{Section::Voice, Key::Name, QStringLiteral("Second")},
                                         {Section::Storage, Key::PlaylistName, QStringLiteral("P")},
                                         {Section::Voice, Key::Name, QStringLiteral("Third")}});
        QVERIFY(!saved);
        QCOMPARE(saved.error(), synced.error());
        QCOMPARE(store.read(Section::Voice, Key::Name), QStringLiteral("First"));
        QVERIFY(!store.contains(Section::Storage, Key::PlaylistName));

        // Once the way is clear, the next save writes, the earlier value with it.
        QVERIFY(blocker.endsWith(QLatin1String(".ini")) ? QDir().rmdir(ini)
                                                        : QFile::remove(dir.filePath(blocker)));
        // With the blocker gone and the config folder made, this save writes both P and First, the
        // earlier value held only in memory until now.
        QVERIFY(QDir().mkpath(QFileInfo(ini).path()));
        QVERIFY(store.save({{Section::Storage, Key::PlaylistName, QStringLiteral("P")}}));
        SettingsStore reread(ini);
        QCOMPARE(reread.read(Section::Voice, Key::Name), QStringLiteral("First"));
        QCOMPARE(reread.read(Section::Storage, Key::PlaylistName), QStringLiteral("P"));
    }

    void makeProgramFolders_data()
    {
        QTest::addColumn<QStringList>("before"); // folders there already, below the data folder
        QTest::addColumn<QString>("file");       // a file where a folder belongs, or ""
        QTest::addColumn<bool>("made");
        // Rows run from nothing below the home folder to every folder in place. The last two put a
        // file where temp or the program folder must go, and making must then fail.
        QTest::newRow("fresh account, no data folder") << QStringList() << QString() << true;
        QTest::newRow("data folder only") << QStringList{"share"} << QString() << true;
        QTest::newRow("program folder only") << QStringList{"share/sonavell"} << QString() << true;
        QTest::newRow("all there")
            << QStringList{"share/sonavell/temp", "share/sonavell/MP3"} << QString() << true;
        QTest::newRow("a file named temp")
            << QStringList{"share/sonavell"} << "share/sonavell/temp" << false;
        QTest::newRow("a file named like the program folder")
            << QStringList{"share"} << "share/sonavell" << false;
    }
    void makeProgramFolders()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, file);
        QFETCH(bool, made);
        QTemporaryDir home;
        for (const QString &f : before)
            QVERIFY(QDir(home.path()).mkpath(f));
        if (!file.isEmpty()) {
            QFile f(home.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        // kept.mp3 is made only where the MP3 folder already exists, to show that making the
        // folders leaves files in them alone.
        QFile kept(home.filePath(QStringLiteral("share/sonavell/MP3/kept.mp3")));
        if (QDir(home.filePath(QStringLiteral("share/sonavell/MP3"))).exists())
            QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();

        // Below a temporary folder, share/sonavell stands for the program folder.
        const ProgramFolders folders{home.filePath(QStringLiteral("share/sonavell"))};
        const Status s = MakeProgramFolders(folders);
        QCOMPARE(s.ok(), made);
        if (made) {
            for (const QString &folder : {folders.program, folders.temp(), folders.mp3()})
                QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            // The store is the user's to make, or lives elsewhere.
            QVERIFY(!QFileInfo::exists(folders.store()));
            // Only the all there row has two folders before, and it is the row where kept.mp3 was
            // made.
            if (before.size() == 2)
                QVERIFY(kept.exists());
        } else {
            // On failure the error names the blocking file, which still holds its four bytes,
            // kept.
            QVERIFY2(s.error().contains(home.filePath(file)), qPrintable(s.error()));
            QCOMPARE(QFileInfo(home.filePath(file)).size(), 4); // left as it was
        }
    }

    void deleteFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("left");
        // With star, a.wav and b.wav go but a.wav.txt stays, because the pattern must match the
        // whole name; question matches exactly one character, so only c.mp3 goes.
        const QStringList some{"a.wav", "b.wav", "c.mp3", "a.wav.txt"};
        QTest::newRow("star") << some << "*.wav" << QStringList{"a.wav.txt", "c.mp3"};
        QTest::newRow("question") << some << "?.mp3" << QStringList{"a.wav", "a.wav.txt", "b.wav"};
        QTest::newRow("exact") << some << "b.wav" << QStringList{"a.wav", "a.wav.txt", "c.mp3"};
        QTest::newRow("no match") << some << "*.ogg" << some;
        // Only * and ? are wildcards: brackets in a title are part of the name.
        QTest::newRow("brackets literal")
            << QStringList{"[x] y.mp3", "x y.mp3"} << "[x] y.mp3" << QStringList{"x y.mp3"};
        QTest::newRow("brackets with star")
            << QStringList{"[a]1.wav", "a1.wav"} << "[a]*.wav" << QStringList{"a1.wav"};
    }
    void deleteFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, pattern);
        QFETCH(QStringList, left);
        QTemporaryDir dir;
        for (const QString &f : files) {
            QFile file(dir.filePath(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The pattern is joined to the folder with a slash, the way callers pass a folder and a
        // mask.
        DeleteFiles(dir.path() + QLatin1Char('/') + pattern);
        QStringList remaining = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        // entryList sorts by name, so the expected list is sorted too before comparing.
        std::sort(left.begin(), left.end());
        QCOMPARE(remaining, left);
    }

    void deleteFilesIgnoresMissingFolder()
    {
        // Files beside the missing folder or file, which a careless fallback would take.
        QTemporaryDir dir;
        // Each call below names a folder or file that does not exist. The files here, some sharing
        // a start with those names, must all stay.
        const QStringList beside{"a.wav", "missing", "missing.wav.txt"};
        for (const QString &name : beside) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        DeleteFiles(dir.filePath(QStringLiteral("missing/*.wav")));
        DeleteFiles(dir.filePath(QStringLiteral("gone/*")));
        DeleteFiles(dir.filePath(QStringLiteral("missing.wav")));
        DeleteFiles(dir.filePath(QStringLiteral("gone/")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 beside);
    }

    void makeFolderMakesOneLevel()
    {
        QTemporaryDir dir;
        // MakeFolder makes one level: an existing folder is no error, and a path whose parent is
        // missing makes nothing.
        MakeFolder(dir.filePath(QStringLiteral("one")));
        QVERIFY(QDir(dir.filePath(QStringLiteral("one"))).exists());
        MakeFolder(dir.filePath(QStringLiteral("one"))); // existing: ignored
        MakeFolder(dir.filePath(QStringLiteral("two/three")));
        QVERIFY(!QDir(dir.filePath(QStringLiteral("two"))).exists());
    }

    void itemArrayBounds()
    {
        // After reset to 2 by 3, rows 0 and 1 exist. A write to row 2 is dropped, and reads of row
        // 2 or row -1 give an invalid value. After reset to one row, rowCount is 1 and a cell
        // never set reads invalid.
        ItemArray a;
        a.reset(2, 3);
        a.setCell(1, 2, QStringLiteral("x"));
        a.setCell(2, 0, QStringLiteral("ignored"));
        QCOMPARE(a.cell(1, 2).toString(), QStringLiteral("x"));
        QVERIFY(!a.cell(2, 0).isValid());
        QVERIFY(!a.cell(-1, 0).isValid());
        a.reset(1, 3);
        QVERIFY(!a.cell(0, 2).isValid());
        QCOMPARE(a.rowCount(), 1);
    }

    void decodeBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("windows1252");
        QTest::addColumn<QString>("utf8OrWindows1252");
        // Each row gives the bytes, what a plain Windows-1252 decoding yields, and what the
        // UTF-8-first decoding yields. Valid UTF-8 is read as UTF-8; anything else, including a
        // cut-off sequence or an encoded surrogate, is read as Windows-1252 throughout.
        QTest::newRow("ascii") << QByteArray("Lunch") << "Lunch"
                               << "Lunch";
        QTest::newRow("utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                             "e \xE2\x82\xAC")
                               << QStringLiteral("Gr\u00C3\u00BC\u00C3\u0178e \u00E2\u201A\u00AC")
                               << QStringLiteral("Gr\u00FC\u00DFe \u20AC");
        QTest::newRow("windows-1252 letters and signs")
            << QByteArray("\x80 \x93quoted\x94 \x96 caf\xE9 \x9F")
            << QStringLiteral("\u20AC \u201Cquoted\u201D \u2013 caf\u00E9 \u0178")
            << QStringLiteral("\u20AC \u201Cquoted\u201D \u2013 caf\u00E9 \u0178");
        // The bytes Windows-1252 leaves unassigned become the control codes of the same number
        // rather than being dropped or replaced.
        QTest::newRow("unassigned bytes keep their C1 code")
            << QByteArray("\x81\x8D\x8F\x90\x9D")
            << QStringLiteral("\u0081\u008D\u008F\u0090\u009D")
            << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
        // A lead byte with nothing after it makes the whole text Windows-1252, not just its last
        // character.
        QTest::newRow("cut-off utf-8 is not utf-8")
            << QByteArray("caf\xC3") << QStringLiteral("caf\u00C3") << QStringLiteral("caf\u00C3");
        QTest::newRow("encoded surrogate is not utf-8")
            << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00ED\u00A0\u20AC")
            << QStringLiteral("\u00ED\u00A0\u20AC");
        QTest::newRow("empty") << QByteArray() << QString() << QString();
    }
    void decodeBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, windows1252);
        QFETCH(QString, utf8OrWindows1252);
        QCOMPARE(DecodeWindows1252(bytes), windows1252);
        QCOMPARE(DecodeUtf8OrWindows1252(bytes), utf8OrWindows1252);
    }

    void cleanText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");    // ControlCharacters::Keep
        QTest::addColumn<QString>("dropped"); // ControlCharacters::Drop
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        const QString pair = QString(high) + low;
        QTest::newRow("plain") << "a b"
                               << "a b"
                               << "a b";
        QTest::newRow("NUL") << QString(QLatin1String("a\0b", 3)) << "ab"
                             << "ab";
        QTest::newRow("tab and newline") << "a\tb\nc"
                                         << "a\tb\nc"
                                         << "a\tb\nc";
        // Keep and Drop differ only in other control characters. NUL goes in both and tab and
        // newline stay in both, while CR, ESC, DEL and the C1 codes go only with Drop. The
        // no-break space is not a control and stays.
        QTest::newRow("other C0, DEL, C1")
            << QStringLiteral("a\rb\x1B\x7F\u0085\u009Fc\u00A0")
            << QStringLiteral("a\rb\x1B\x7F\u0085\u009Fc\u00A0") << QStringLiteral("abc\u00A0");
        // Surrogates are checked as pairs: a proper pair stays, and each lone or reversed half
        // becomes U+FFFD in either mode.
        QTest::newRow("surrogate pair kept") << pair << pair << pair;
        QTest::newRow("lone high") << QString(high) + QLatin1Char('x') << "\uFFFDx"
                                   << "\uFFFDx";
        QTest::newRow("lone low") << QString(low) << "\uFFFD"
                                  << "\uFFFD";
        QTest::newRow("high at the end") << QStringLiteral("x") + high << "x\uFFFD"
                                         << "x\uFFFD";
        QTest::newRow("reversed pair") << QString(low) + high << "\uFFFD\uFFFD"
                                       << "\uFFFD\uFFFD";
    }
    void cleanText()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QFETCH(QString, dropped);
        QCOMPARE(CleanText(text, ControlCharacters::Keep), kept);
        QCOMPARE(CleanText(text, ControlCharacters::Drop), dropped);
    }

    // What may name a file or fill a line of a list: no control character survives.
    void withoutControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A run of control characters becomes one space, so BEL then NUL gives one space and CR LF
        // counts as one break. Escape sequences for colour, titles and character sets vanish
        // whole, with no space left in their place, and an unfinished one takes the rest of the
        // text.
        QTest::newRow("plain") << "Lunch on Friday"
                               << "Lunch on Friday";
        QTest::newRow("line breaks") << "Agenda\n..\nsecond line"
                                     << "Agenda .. second line";
        QTest::newRow("CR LF is one break") << "Agenda\r\nsecond"
                                            << "Agenda second";
        QTest::newRow("tab") << "a\tb"
                             << "a b";
        QTest::newRow("BEL and NUL") << QString(QLatin1String("Ding\a\0dong", 10)) << "Ding dong";
        QTest::newRow("colour sequences dropped whole") << "\x1b[1;31mRed\x1b[0m alert"
                                                        << "Red alert";
        QTest::newRow("window title sequence") << "\x1b]0;owned\x07Title"
                                               << "Title";
        QTest::newRow("title sequence with ST") << "\x1b]2;x\x1b\\Title"
                                                << "Title";
        QTest::newRow("C1 CSI") << QStringLiteral("\u009b2JClear") << "Clear";
        QTest::newRow("charset sequence") << "\x1b(BText"
                                          << "Text";
        QTest::newRow("lone ESC at the end") << "Text\x1b"
                                             << "Text";
        QTest::newRow("unfinished CSI") << "\x1b[12"
                                        << "";
        QTest::newRow("DEL, C1 NEL") << QStringLiteral("a\x7f\u0085b") << "a b";
        // The Unicode line and paragraph separators count as breaks, and everything beyond ASCII
        // that is not a control is kept.
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << "a b c";
        QTest::newRow("beyond ASCII kept")
            << QStringLiteral("Grüße — 日本の会議 😀") << QStringLiteral("Grüße — 日本の会議 😀");
    }
    void withoutControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(WithoutControls(text), expected);
    }

    // File names count bytes of UTF-8; a cut never splits a character as the user sees it.
    void cutToUtf8Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("expected");
        const QString cjk = QStringLiteral("会");
        const QString accented = QStringLiteral("e\u0301"); // e and a combining acute: 3 bytes
        const QString emoji = QStringLiteral("😀");          // a surrogate pair: 4 bytes
        // Worked cuts at 241 bytes: a CJK character takes 3 bytes, so 80 fit in 240; e with a
        // combining acute takes 3, so 80 pairs fit; each emoji takes 4, so 60 fit.
        QTest::newRow("short") << "Lunch" << 241 << "Lunch";
        QTest::newRow("exactly") << QString(241, u'a') << 241 << QString(241, u'a');
        QTest::newRow("300 ASCII") << QString(300, u'a') << 241 << QString(241, u'a');
        QTest::newRow("81 CJK") << cjk.repeated(81) << 241 << cjk.repeated(80);
        QTest::newRow("CJK, no room for one") << cjk << 2 << QString();
        QTest::newRow("combining marks stay with their letter")
            << accented.repeated(100) << 241 << accented.repeated(80);
        QTest::newRow("surrogate pairs stay whole")
            << emoji.repeated(70) << 241 << emoji.repeated(60);
        // 238 ASCII bytes leave 3, too few for the joined family emoji, so it is left out whole
        // rather than cut into its parts.
        QTest::newRow("family emoji kept whole or left out")
            << QString(238, u'a') + QStringLiteral("👩‍👩‍👧") << 241
            << QString(238, u'a');
        // One grapheme longer than the room: cut between code points.
        QTest::newRow("one huge grapheme")
            << QStringLiteral("a") + QStringLiteral("\u0301").repeated(200) << 9
            << QStringLiteral("a") + QStringLiteral("\u0301").repeated(4);
        QTest::newRow("nothing") << "abc" << 0 << "";
    }
    void cutToUtf8Bytes()
    {
        QFETCH(QString, text);
        QFETCH(int, maxBytes);
        QFETCH(QString, expected);
        // In the one huge grapheme row, a takes 1 byte and each combining acute 2, so four marks
        // fill 9 bytes exactly.
        const QString cut = CutToUtf8Bytes(text, maxBytes);
        QCOMPARE(cut, expected);
        // Whatever the row, the cut never exceeds the limit in UTF-8 bytes.
        QVERIFY(cut.toUtf8().size() <= maxBytes);
    }

    // A value quoted by a message: a 10 MB subject gives a line that a terminal shows.
    void quotedInMessage()
    {
        // Short plain text comes back unchanged and a newline becomes a space. A huge value is cut
        // to at most 210 UTF-8 bytes, keeping its start and ending in U+2026.
        QCOMPARE(QuotedInMessage(QStringLiteral("Lunch")), QStringLiteral("Lunch"));
        QCOMPARE(QuotedInMessage(QStringLiteral("a\nb")), QStringLiteral("a b"));
        const QString huge = QString(10 * 1024 * 1024, u'x');
        const QString quoted = QuotedInMessage(huge);
        QVERIFY(quoted.endsWith(QChar(0x2026)));
        QVERIFY2(quoted.toUtf8().size() <= 210, qPrintable(QString::number(quoted.size())));
        QVERIFY(quoted.startsWith(QStringLiteral("xxxxxxxx")));
        // Control characters all through: still one short line.
        const QString lines = QStringLiteral("\n").repeated(5 * 1024 * 1024) + QStringLiteral("x");
        // Five million newlines followed by one x must still give text without a line break.
        QVERIFY(!QuotedInMessage(lines).contains(QLatin1Char('\n')));
    }

    // A storage folder as typed into the settings: one absolute spelling, relative to home.
    void folderAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // below the home folder unless absolute
        // Expected values not starting with a slash are below home: the test joins them to
        // QDir::homePath and cleans them. So tilde/Music/ becomes home/Music and tilde alone
        // becomes home itself; tilde followed by a letter is an ordinary name.
        QTest::newRow("absolute") << "/srv/mp3"
                                  << "/srv/mp3";
        QTest::newRow("trailing slash") << "/srv/mp3/"
                                        << "/srv/mp3";
        QTest::newRow("two slashes") << "/srv//mp3//"
                                     << "/srv/mp3";
        QTest::newRow("dots") << "/srv/./x/../mp3"
                              << "/srv/mp3";
        QTest::newRow("relative") << "relMP3"
                                  << "relMP3";
        QTest::newRow("home path without ~") << "Music/Spoken mail/"
                                             << "Music/Spoken mail";
        QTest::newRow("tilde") << "~/Music/"
                               << "Music";
        QTest::newRow("tilde alone") << "~"
                                     << "";
        QTest::newRow("tilde inside is a name") << "~x"
                                                << "~x";
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void folderAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // Empty typed text stays empty instead of becoming the home folder, so the join is skipped
        // for it.
        if (!typed.isEmpty() && !expected.startsWith(QLatin1Char('/')))
            expected = QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + expected);
        // CleanAbsolutePath must collapse the doubled slash, so the result followed by //a.mp3
        // gives the result followed by /a.mp3, agreeing with FolderAsTyped.
        QCOMPARE(FolderAsTyped(typed), expected);
        // And what the encoder and the batch compare agrees with it.
        if (!typed.isEmpty())
            QCOMPARE(CleanAbsolutePath(expected + QStringLiteral("//a.mp3")),
                     expected + QStringLiteral("/a.mp3"));
    }

    void caseMapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        const QString sharpS(1600000, QChar(0x00DF));
        const QString dottedI(800000, QChar(0x0130));
        QTest::newRow("short") << QStringLiteral("Straße İ") << QStringLiteral("STRASSE İ")
                               << QStringLiteral("straße i\u0307");
        QTest::newRow("1.6 million sharp s")
            << sharpS << QStringLiteral("SS").repeated(sharpS.size()) << sharpS;
        QTest::newRow("800,000 dotted capital I")
            << dottedI << dottedI << QStringLiteral("i\u0307").repeated(dottedI.size());
        // A surrogate pair at every odd position: some of them straddle where pieces meet.
        const QString deseret =
            QStringLiteral("a") + QString::fromUcs4(U"\U00010428").repeated(600);
        const QString deseretUpper =
            QStringLiteral("A") + QString::fromUcs4(U"\U00010400").repeated(600);
        // Each lowercase letter here maps to its own capital; the leading a shifts the pairs onto
        // odd positions.
        QTest::newRow("surrogate pairs") << deseret << deseretUpper << deseret;
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    // The same as QString's own mapping, in linear time: a value made of letters that grow took
    // quadratic time, half a minute for one status.
    void caseMapping()
    {
        QFETCH(QString, text);
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        QCOMPARE(UpperCase(text), upper);
        QCOMPARE(LowerCase(text), lower);
    }

    void valueText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        const QDate d(2026, 1, 5);
        // A date-time at midnight shows the date alone, and one second past shows the time as
        // well.
        QTest::newRow("us time") << "en_US" << QVariant(QDateTime(d, QTime(9, 5, 7)))
                                 << "1/5/2026 9:05:07\u202FAM";
        QTest::newRow("us midnight")
            << "en_US" << QVariant(QDateTime(d, QTime(0, 0))) << "1/5/2026";
        QTest::newRow("us one second past")
            << "en_US" << QVariant(QDateTime(d, QTime(0, 0, 1))) << "1/5/2026 12:00:01\u202FAM";
        QTest::newRow("de time") << "de_DE" << QVariant(QDateTime(d, QTime(14, 30)))
                                 << "05.01.2026 14:30:00";
        QTest::newRow("true") << "en_US" << QVariant(true) << "True";
        QTest::newRow("false") << "en_US" << QVariant(false) << "False";
        QTest::newRow("zero") << "en_US" << QVariant(0) << "0";
        // A number gets no group separator even in a German locale, booleans become True and
        // False, and a null variant gives empty text.
        QTest::newRow("number") << "de_DE" << QVariant(12345) << "12345";
        QTest::newRow("empty") << "en_US" << QVariant() << "";
        QTest::newRow("text") << "en_US" << QVariant(QStringLiteral("a & b")) << "a & b";
    }
    void valueText()
    {
        QFETCH(QString, locale);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QString got = VariantToText(value, QLocale(locale));
        // CLDR versions differ in the space before AM/PM.
        got.replace(QChar(0x202F), QChar(' '));
        expected.replace(QChar(0x202F), QChar(' '));
        QCOMPARE(got, expected);
    }

    // Now is Thursday, December 31, 2026, 11:50 PM, unless a row says otherwise.
    void spokenDates_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("spoken");
        // The same calendar day gives today, the next day gives tomorrow even across the new year,
        // and midnight, with no time of its own, means the whole day. Two or more days on gives
        // the full date.
        const QDateTime now(QDate(2026, 12, 31), QTime(23, 50));
        const QDateTime afternoon(QDate(2026, 12, 15), QTime(14, 30));
        QTest::newRow("a date and time")
            << "en-us" << afternoon << now << "Tuesday, December 15, 2026, at 2:30 PM";
        QTest::newRow("midnight is a date alone")
            << "en-us" << QDateTime(QDate(2026, 12, 15), QTime(0, 0)) << now
            << "Tuesday, December 15, 2026";
        // Words and clock style follow the language: 12-hour with AM and PM for US English,
        // 24-hour for British English, German, Spanish and Russian.
        QTest::newRow("same day") << "en-us" << QDateTime(QDate(2026, 12, 31), QTime(8, 5)) << now
                                  << "today at 8:05 AM";
        QTest::newRow("ten minutes later, next year")
            << "en-us" << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 0).addSecs(60)) << now
            << "tomorrow at 12:01 AM";
        QTest::newRow("the whole next day")
            << "en-us" << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << now << "tomorrow";
        QTest::newRow("two days on is a date")
            << "en-us" << QDateTime(QDate(2027, 1, 2), QTime(9, 0)) << now
            << "Saturday, January 2, 2027, at 9:00 AM";
        QTest::newRow("yesterday, just after midnight")
            << "en-us" << QDateTime(QDate(2026, 12, 31), QTime(23, 59))
            << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 30)) << "yesterday at 11:59 PM";
        QTest::newRow("British English")
            << "en-gb" << afternoon << now << "Tuesday, 15 December 2026, at 14:30";
        QTest::newRow("German") << "de" << afternoon << now
                                << "Dienstag, 15. Dezember 2026, um 14:30 Uhr";
        QTest::newRow("German tomorrow")
            << "de" << QDateTime(QDate(2027, 1, 1), QTime(9, 0)) << now << "morgen um 09:00 Uhr";
        QTest::newRow("Spanish one o'clock")
            << "es" << QDateTime(QDate(2026, 12, 31), QTime(1, 15)) << now << "hoy a la 1:15";
        QTest::newRow("Russian yesterday")
            << "ru" << QDateTime(QDate(2026, 12, 30), QTime(18, 0)) << now << "вчера в 18:00";
        // A language with no words of its own falls back to US English, as an empty language does.
        QTest::newRow("a language without words reads as US English")
            << "fi" << afternoon << now << "Tuesday, December 15, 2026, at 2:30 PM";
        QTest::newRow("no language")
            << "" << afternoon << now << "Tuesday, December 15, 2026, at 2:30 PM";
        // A null date-time reads as empty text.
        QTest::newRow("no date") << "en-us" << QDateTime() << now << "";
    }
    void spokenDates()
    {
        QFETCH(QString, language);
        QFETCH(QDateTime, value);
        QFETCH(QDateTime, now);
        QFETCH(QString, spoken);
        QCOMPARE(SpokenDateTime(value, now, language), spoken);
    }

    void spokenLengths_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("spoken");
        // Minutes split into days of 1440, hours of 60 and minutes, with zero parts left out and
        // the singular for one; 2 times 1440 plus 3 times 60 plus 1 is 3061, giving 2 days 3 hours
        // 1 minute. Zero still says 0 minutes, and a negative count is the bare number.
        QTest::newRow("none") << "en-us" << qint64(0) << "0 minutes";
        QTest::newRow("one minute") << "en-us" << qint64(1) << "1 minute";
        QTest::newRow("an hour") << "en-us" << qint64(60) << "1 hour";
        QTest::newRow("hour and a half") << "en-us" << qint64(90) << "1 hour 30 minutes";
        QTest::newRow("days, hours, a minute")
            << "en-us" << qint64(2 * 1440 + 3 * 60 + 1) << "2 days 3 hours 1 minute";
        QTest::newRow("negative stays a number") << "en-us" << qint64(-15) << "-15";
        QTest::newRow("German") << "de" << qint64(150) << "2 Stunden 30 Minuten";
        // Russian picks among three forms by the number: 1 and 21 take one, 2 and 22 another, 5
        // and 11 a third.
        QTest::newRow("Russian one") << "ru" << qint64(61) << "1 час 1 минута";
        QTest::newRow("Russian few") << "ru" << qint64(2 * 60 + 22) << "2 часа 22 минуты";
        QTest::newRow("Russian many") << "ru" << qint64(5 * 60 + 11) << "5 часов 11 минут";
        QTest::newRow("Russian twenty-one") << "ru" << qint64(21) << "21 минута";
    }
    void spokenLengths()
    {
        QFETCH(QString, language);
        QFETCH(qint64, minutes);
        QFETCH(QString, spoken);
        QCOMPARE(SpokenMinutes(minutes, language), spoken);
    }
};

// Runs the tests under a QCoreApplication, with no GUI application, as none of them opens a
// window.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
