#include "common/filehelpers.h"
#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "common/spokentime.h"
#include "common/textdecode.h"
#include "common/valuetext.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace sonavell;

class TestCommon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The kinds' fields come from the item layer; common holds the rest, the marker last.
    void generalFirstRunTableWritesMarkerLast()
    {
        const auto table = generalFirstRunSettings(QStringLiteral("/p"));
        QCOMPARE(table.size(), size_t(6));
        QCOMPARE(table.back().section, QStringLiteral("Install"));
        QCOMPARE(table.back().key, QStringLiteral("IsInitialized"));
        QCOMPARE(table.back().value, QStringLiteral("true"));
        QCOMPARE(table.front().section, QStringLiteral("Install"));
        QCOMPARE(table.front().key, QStringLiteral("Initialized"));
        bool sawFolder = false;
        for (const auto &v : table) {
            QVERIFY2(!v.section.endsWith(QLatin1String("Items")), qPrintable(v.section));
            if (v.key == QLatin1String("MP3Folder")) {
                QCOMPARE(v.value, QStringLiteral("/p/MP3"));
                sawFolder = true;
            }
        }
        QVERIFY(sawFolder);
    }

    void readDefaults_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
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
    }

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
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QVERIFY(!store.readFlag(QStringLiteral("Storage"), QStringLiteral("SpeakDates")));
        store.write(QStringLiteral("Storage"), QStringLiteral("SpeakDates"), stored);
        QCOMPARE(store.readFlag(QStringLiteral("Storage"), QStringLiteral("SpeakDates")), flag);
    }
    void readDefaults()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QCOMPARE(store.read(section, key), expected);
        store.write(section, key, QStringLiteral("x"));
        QCOMPARE(store.read(section, key), QStringLiteral("x"));
    }

    void settingsLiveInTheUsersConfigFolder()
    {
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

    void makeProgramFolders_data()
    {
        QTest::addColumn<QStringList>("before"); // folders there already, below the data folder
        QTest::addColumn<QString>("file");       // a file where a folder belongs, or ""
        QTest::addColumn<bool>("made");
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
        QFile kept(home.filePath(QStringLiteral("share/sonavell/MP3/kept.mp3")));
        if (QDir(home.filePath(QStringLiteral("share/sonavell/MP3"))).exists())
            QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();

        const ProgramFolders folders{home.filePath(QStringLiteral("share/sonavell"))};
        const Status s = MakeProgramFolders(folders);
        QCOMPARE(s.ok(), made);
        if (made) {
            for (const QString &folder : {folders.program, folders.temp(), folders.mp3()})
                QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            // The store is the user's to make, or lives elsewhere.
            QVERIFY(!QFileInfo::exists(folders.store()));
            if (before.size() == 2)
                QVERIFY(kept.exists());
        } else {
            QVERIFY2(s.error().contains(home.filePath(file)), qPrintable(s.error()));
            QCOMPARE(QFileInfo(home.filePath(file)).size(), 4); // left as it was
        }
    }

    void deleteFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("left");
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
        DeleteFiles(dir.path() + QLatin1Char('/') + pattern);
        QStringList remaining = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        std::sort(left.begin(), left.end());
        QCOMPARE(remaining, left);
    }

    void deleteFilesIgnoresMissingFolder()
    {
        // Files beside the missing folder or file, which a careless fallback would take.
        QTemporaryDir dir;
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
        MakeFolder(dir.filePath(QStringLiteral("one")));
        QVERIFY(QDir(dir.filePath(QStringLiteral("one"))).exists());
        MakeFolder(dir.filePath(QStringLiteral("one"))); // existing: ignored
        MakeFolder(dir.filePath(QStringLiteral("two/three")));
        QVERIFY(!QDir(dir.filePath(QStringLiteral("two"))).exists());
    }

    void itemArrayBounds()
    {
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
        QTest::newRow("unassigned bytes keep their C1 code")
            << QByteArray("\x81\x8D\x8F\x90\x9D")
            << QStringLiteral("\u0081\u008D\u008F\u0090\u009D")
            << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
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
        QTest::newRow("other C0, DEL, C1")
            << QStringLiteral("a\rb\x1B\x7F\u0085\u009Fc\u00A0")
            << QStringLiteral("a\rb\x1B\x7F\u0085\u009Fc\u00A0") << QStringLiteral("abc\u00A0");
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
        const QDateTime now(QDate(2026, 12, 31), QTime(23, 50));
        const QDateTime afternoon(QDate(2026, 12, 15), QTime(14, 30));
        QTest::newRow("a date and time")
            << "en-us" << afternoon << now << "Tuesday, December 15, 2026, at 2:30 PM";
        QTest::newRow("midnight is a date alone")
            << "en-us" << QDateTime(QDate(2026, 12, 15), QTime(0, 0)) << now
            << "Tuesday, December 15, 2026";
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
        QTest::newRow("a language without words reads as US English")
            << "fi" << afternoon << now << "Tuesday, December 15, 2026, at 2:30 PM";
        QTest::newRow("no language")
            << "" << afternoon << now << "Tuesday, December 15, 2026, at 2:30 PM";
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
        QTest::newRow("none") << "en-us" << qint64(0) << "0 minutes";
        QTest::newRow("one minute") << "en-us" << qint64(1) << "1 minute";
        QTest::newRow("an hour") << "en-us" << qint64(60) << "1 hour";
        QTest::newRow("hour and a half") << "en-us" << qint64(90) << "1 hour 30 minutes";
        QTest::newRow("days, hours, a minute")
            << "en-us" << qint64(2 * 1440 + 3 * 60 + 1) << "2 days 3 hours 1 minute";
        QTest::newRow("negative stays a number") << "en-us" << qint64(-15) << "-15";
        QTest::newRow("German") << "de" << qint64(150) << "2 Stunden 30 Minuten";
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

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
