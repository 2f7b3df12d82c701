#include "common/filehelpers.h"
#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/settings.h"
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
        QCOMPARE(table.size(), size_t(5));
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
        QCOMPARE(TempFolder(), ProgramFolder() + QStringLiteral("/temp"));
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
        QTemporaryDir dir;
        DeleteFiles(dir.filePath(QStringLiteral("missing/*.wav")));
        DeleteFiles(dir.filePath(QStringLiteral("missing.wav")));
        QVERIFY(QDir(dir.path()).exists());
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
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
