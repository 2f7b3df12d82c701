// The command line of sonavell-export without rendering anything: its options, the date ranges
// at day boundaries, the spoken overview, and the refusals with exit status 2.
#include "common/settings.h"
#include "export/exportoptions.h"
#include "export/exportrun.h"
#include "items/itemkinds.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace sonavell;

namespace {

const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");

QDateTime local(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

} // namespace

class tst_ExportOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void rangeAtDayBoundaries_data();
    void rangeAtDayBoundaries();
    void kindsAndFlags();
    void overview_data();
    void overview();
    void refusals_data();
    void refusals();
    void helpNamesEveryOption();
    void paceAndLoudness_data();
    void paceAndLoudness();
};

void tst_ExportOptions::rangeAtDayBoundaries_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<bool>("inside");
    // "Now" pinned just before and after midnight: today is the local date of now.
    const QDateTime lateEvening = local(QStringLiteral("2026-03-10T23:59:59"));
    const QDateTime justAfterMidnight = local(QStringLiteral("2026-03-11T00:00:00"));
    QTest::newRow("today: first second")
        << "today" << lateEvening << local(QStringLiteral("2026-03-10T00:00:00")) << true;
    QTest::newRow("today: last second")
        << "today" << lateEvening << local(QStringLiteral("2026-03-10T23:59:59")) << true;
    QTest::newRow("today: next midnight")
        << "today" << lateEvening << local(QStringLiteral("2026-03-11T00:00:00")) << false;
    QTest::newRow("today: a second before")
        << "today" << lateEvening << local(QStringLiteral("2026-03-09T23:59:59")) << false;
    QTest::newRow("today after midnight: yesterday evening")
        << "today" << justAfterMidnight << local(QStringLiteral("2026-03-10T23:59:59")) << false;
    QTest::newRow("today after midnight: now")
        << "today" << justAfterMidnight << justAfterMidnight << true;
    QTest::newRow("tomorrow: its first second")
        << "tomorrow" << lateEvening << local(QStringLiteral("2026-03-11T00:00:00")) << true;
    QTest::newRow("tomorrow: not today") << "tomorrow" << lateEvening << lateEvening << false;
    QTest::newRow("tomorrow: not the day after")
        << "tomorrow" << lateEvening << local(QStringLiteral("2026-03-12T00:00:00")) << false;
    QTest::newRow("next 7 days: today")
        << "next-7-days" << lateEvening << local(QStringLiteral("2026-03-10T08:00:00")) << true;
    QTest::newRow("next 7 days: sixth day after, last second")
        << "next-7-days" << lateEvening << local(QStringLiteral("2026-03-16T23:59:59")) << true;
    QTest::newRow("next 7 days: seventh day after")
        << "next-7-days" << lateEvening << local(QStringLiteral("2026-03-17T00:00:00")) << false;
    QTest::newRow("next 7 days: yesterday")
        << "next-7-days" << lateEvening << local(QStringLiteral("2026-03-09T12:00:00")) << false;
    QTest::newRow("span: first day") << "2026-02-01..2026-02-28" << lateEvening
                                     << local(QStringLiteral("2026-02-01T00:00:00")) << true;
    QTest::newRow("span: last day, last second")
        << "2026-02-01..2026-02-28" << lateEvening << local(QStringLiteral("2026-02-28T23:59:59"))
        << true;
    QTest::newRow("span: day after") << "2026-02-01..2026-02-28" << lateEvening
                                     << local(QStringLiteral("2026-03-01T00:00:00")) << false;
    QTest::newRow("span: one day") << "2026-06-09..2026-06-09" << lateEvening
                                   << local(QStringLiteral("2026-06-09T15:00:00")) << true;
    // A time given in UTC counts by the local day it falls on.
    QTest::newRow("span: UTC time on its local day")
        << "2026-06-09..2026-06-09" << lateEvening
        << QDateTime(QDate(2026, 6, 9), QTime(12, 0), Qt::UTC) << true;
    QTest::newRow("no date is never inside") << "today" << lateEvening << QDateTime() << false;
}

void tst_ExportOptions::rangeAtDayBoundaries()
{
    QFETCH(QString, range);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, when);
    QFETCH(bool, inside);
    const auto parsed = ParseExportArguments(
        {QStringLiteral("sonavell-export"), QStringLiteral("--range"), range}, now.date());
    QVERIFY2(parsed, qPrintable(parsed.error()));
    QVERIFY(parsed->range);
    QCOMPARE(parsed->range->contains(when), inside);
}

void tst_ExportOptions::kindsAndFlags()
{
    const QDate today(2026, 3, 10);
    const auto all = ParseExportArguments({QStringLiteral("sonavell-export")}, today);
    QVERIFY(all);
    QCOMPARE(all->kinds.size(), qsizetype(ItemKinds().size()));
    QVERIFY(!all->range && !all->ids && !all->dryRun && !all->force);

    // Named in any order, singular or plural, any case: kept in the tree's order, once each.
    const auto some = ParseExportArguments(
        {QStringLiteral("sonavell-export"), QStringLiteral("--kinds"),
         QStringLiteral("Tasks,mail,appointment,task"), QStringLiteral("--unread"),
         QStringLiteral("--dry-run"), QStringLiteral("--json"), QStringLiteral("--force"),
         QStringLiteral("--voice"), QStringLiteral("English"), QStringLiteral("--wait"),
         QStringLiteral("0")},
        today);
    QVERIFY2(some, qPrintable(some.error()));
    QCOMPARE(some->kinds, (QList<MessageType>{QStringLiteral("Appointments"),
                                              QStringLiteral("Mail"), QStringLiteral("Tasks")}));
    QVERIFY(some->unreadOnly && some->dryRun && some->json && some->force);
    QCOMPARE(some->voiceName, QStringLiteral("English"));
    QCOMPARE(some->lockWait.count(), 0);

    QTemporaryDir dir;
    const QString idFile = dir.filePath(QStringLiteral("ids.txt"));
    QFile f(idFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# chosen by hand\n  first-id  \n\nsecond-id\n");
    f.close();
    const auto ids = ParseExportArguments(
        {QStringLiteral("sonavell-export"), QStringLiteral("--ids"), idFile}, today);
    QVERIFY2(ids, qPrintable(ids.error()));
    QCOMPARE(*ids->ids, (QSet<QString>{QStringLiteral("first-id"), QStringLiteral("second-id")}));

    // The published address as typed, with or without its closing "/", spaces encoded.
    for (const char *typed : {"https://example.org/my pod", "https://example.org/my%20pod/"}) {
        const auto feed =
            ParseExportArguments({QStringLiteral("sonavell-export"), QStringLiteral("--feed-url"),
                                  QString::fromUtf8(typed)},
                                 today);
        QVERIFY2(feed, qPrintable(feed.error()));
        QCOMPARE(feed->feedUrl, QStringLiteral("https://example.org/my%20pod/"));
    }
    QVERIFY(all->feedUrl.isEmpty());
}

void tst_ExportOptions::overview_data()
{
    QTest::addColumn<QList<int>>("counts"); // appointments, contacts, mail, tasks, notes
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("the usual morning") << QList<int>{3, 0, 5, 0, 0} << true << "today"
                                       << "You have 3 appointments today and 5 unread mails today.";
    QTest::newRow("one of each, no range")
        << QList<int>{1, 1, 1, 1, 1} << false << ""
        << "You have 1 appointment, 1 contact, 1 mail, 1 task and 1 note.";
    QTest::newRow("undated kinds take no range")
        << QList<int>{0, 2, 0, 4, 1} << false << "in the next 7 days"
        << "You have 2 contacts, 4 tasks in the next 7 days and 1 note.";
    QTest::newRow("nothing") << QList<int>{0, 0, 0, 0, 0} << true << "today"
                             << "You have nothing to hear.";
}

void tst_ExportOptions::overview()
{
    QFETCH(QList<int>, counts);
    QFETCH(bool, unread);
    QFETCH(QString, range);
    QFETCH(QString, spoken);
    QList<BriefingCount> table;
    int i = 0;
    for (const ItemKindRow &kind : ItemKinds())
        table.append({kind.messageType, counts.value(i++)});
    std::optional<DayRange> parsed;
    QString rangeSpoken;
    if (!range.isEmpty()) {
        const auto r = ParseDayRange(
            range == QLatin1String("in the next 7 days") ? QStringLiteral("next-7-days") : range,
            QDate(2026, 3, 10));
        QVERIFY(r);
        rangeSpoken = r->spoken;
    }
    QCOMPARE(BriefingOverview(table, unread, rangeSpoken), spoken);
}

void tst_ExportOptions::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("storeMissing");
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<QString>("message");
    const auto args = [](std::initializer_list<const char *> list) {
        QStringList out{QStringLiteral("sonavell-export")};
        for (const char *a : list)
            out.append(QString::fromUtf8(a));
        return out;
    };
    QTest::newRow("unknown option")
        << args({"--colour"}) << false << true << "Unknown option 'colour'";
    QTest::newRow("value missing") << args({"--out"}) << false << true << "Missing value after";
    QTest::newRow("stray argument")
        << args({"mail"}) << false << true << "unexpected argument \"mail\"";
    QTest::newRow("unknown kind") << args({"--kinds", "mail,faxes"}) << false << true
                                  << "\"faxes\" is no kind of item";
    QTest::newRow("empty kind") << args({"--kinds", "mail,"}) << false << true
                                << "\"\" is no kind of item";
    QTest::newRow("range word") << args({"--range", "yesterday"}) << false << true
                                << "--range takes today, tomorrow, next-7-days";
    QTest::newRow("range no such day") << args({"--range", "2026-02-30..2026-03-01"}) << false
                                       << true << "holds a date that does not exist";
    QTest::newRow("range backwards")
        << args({"--range", "2026-03-02..2026-03-01"}) << false << true << "ends before it starts";
    QTest::newRow("range twice") << args({"--range", "today", "--range", "tomorrow"}) << false
                                 << true << "--range is given more than once";
    QTest::newRow("id file missing") << args({"--ids", "/nonexistent/ids.txt"}) << false << true
                                     << "cannot read the ID file /nonexistent/ids.txt";
    QTest::newRow("wait not a number")
        << args({"--wait", "soon"}) << false << true << "--wait takes a number of seconds";
    QTest::newRow("empty voice") << args({"--voice", " "}) << false << true
                                 << "--voice names no voice";
    QTest::newRow("unknown voice")
        << args({"--voice", "Nobody Speaks Like This", "--dry-run"}) << false << true
        << "--voice: No installed voice is named \"Nobody Speaks Like This\"";
    for (const char *url :
         {"ftp://example.org/pod/", "example.org/pod", "https://", "https://example.org/pod/?a=b",
          "https://example.org/#x", "https://user:secret@example.org/", "javascript:alert(1)"}) {
        QTest::addRow("feed URL %s", url) << args({"--feed-url", url}) << false << true
                                          << "--feed-url takes the http or https address";
    }
    QTest::newRow("store missing")
        << args({"--dry-run"}) << true << true << "There is no mail store at";
    // Past the settings, which a fresh account lacks: the store is what is missing.
    QTest::newRow("fresh account, store missing")
        << args({"--dry-run"}) << true << false << "There is no mail store at";
}

void tst_ExportOptions::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, storeMissing);
    QFETCH(bool, initialised);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sonavell.ini"));
    {
        SettingsStore settings(ini);
        if (initialised)
            for (const SettingValue &v : firstRunSettings(dir.filePath(QStringLiteral("program"))))
                settings.write(v.section, v.key, v.value);
        settings.write(Section::MailStore, Key::Path,
                       storeMissing ? dir.filePath(QStringLiteral("no-store")) : kSampleStore);
        QVERIFY(settings.sync());
    }
    ExportContext context;
    context.folders = ProgramFolders{dir.filePath(QStringLiteral("program"))};
    context.settingsFile = ini;
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    // The tools' one table: a store that cannot be used is no usage error.
    QCOMPARE(RunExport(arguments, context, out, err),
             storeMissing ? ExportExit::NoStore : ExportExit::Usage);
    err.flush();
    QVERIFY2(errText.startsWith(QStringLiteral("sonavell-export: ")), qPrintable(errText));
    QVERIFY2(errText.contains(message), qPrintable(errText));
    out.flush();
    QVERIFY(outText.isEmpty());
    // A refusal leaves nothing behind: no program folder, no output.
    QVERIFY(!QFileInfo::exists(context.folders.program));
}

void tst_ExportOptions::helpNamesEveryOption()
{
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    QCOMPARE(RunExport({QStringLiteral("sonavell-export"), QStringLiteral("--help")},
                       ExportContext{}, out, err),
             ExportExit::Ok);
    out.flush();
    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"})
        QVERIFY2(outText.contains(QLatin1String(section)), section);
    for (const char *option : {"--kinds", "--unread", "--range", "--ids", "--out", "--voice",
                               "--briefing", "--dry-run", "--json", "--force", "--wait"})
        QVERIFY2(outText.contains(QLatin1String(option)), option);
    for (const ItemKindRow &kind : ItemKinds())
        QVERIFY2(outText.contains(kind.commandName), qPrintable(kind.commandName));
}

void tst_ExportOptions::paceAndLoudness_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("rate");        // -1: none given
    QTest::addColumn<int>("volume");      // -1: none given
    QTest::addColumn<QString>("message"); // empty: accepted
    const auto args = [](std::initializer_list<const char *> list) {
        QStringList out{QStringLiteral("sonavell-export")};
        for (const char *a : list)
            out.append(QString::fromUtf8(a));
        return out;
    };
    QTest::newRow("neither") << args({}) << -1 << -1 << QString();
    QTest::newRow("both") << args({"--rate", "150", "--volume", "40"}) << 150 << 40 << QString();
    QTest::newRow("ends") << args({"--rate=50", "--volume=0"}) << 50 << 0 << QString();
    QTest::newRow("other ends") << args({"--rate", "300", "--volume", "100"}) << 300 << 100
                                << QString();
    QTest::newRow("with a per cent sign")
        << args({"--rate", "200%", "--volume", " 80 % "}) << 200 << 80 << QString();
    QTest::newRow("too slow")
        << args({"--rate", "49"}) << -1 << -1
        << "--rate takes a whole number of per cent from 50 to 300, not \"49\"";
    QTest::newRow("too fast") << args({"--rate", "301"}) << -1 << -1 << "from 50 to 300";
    QTest::newRow("too loud") << args({"--volume", "101"}) << -1 << -1
                              << "--volume takes a whole number of per cent from 0 to 100";
    QTest::newRow("below silence") << args({"--volume", "-1"}) << -1 << -1 << "from 0 to 100";
    QTest::newRow("a word") << args({"--rate", "fast"}) << -1 << -1 << "not \"fast\"";
    QTest::newRow("a fraction") << args({"--volume", "50.5"}) << -1 << -1 << "not \"50.5\"";
    QTest::newRow("empty") << args({"--rate", ""}) << -1 << -1 << "not \"\"";
    QTest::newRow("twice") << args({"--rate", "100", "--rate", "200"}) << -1 << -1
                           << "--rate is given more than once";
    QTest::newRow("value missing") << args({"--volume"}) << -1 << -1 << "Missing value after";
}

void tst_ExportOptions::paceAndLoudness()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, rate);
    QFETCH(int, volume);
    QFETCH(QString, message);
    const auto parsed = ParseExportArguments(arguments, QDate(2026, 3, 10));
    QCOMPARE(parsed.ok(), message.isEmpty());
    if (!parsed) {
        QVERIFY2(parsed.error().contains(message), qPrintable(parsed.error()));
        return;
    }
    QCOMPARE(parsed->rate.value_or(-1), rate);
    QCOMPARE(parsed->volume.value_or(-1), volume);

    // The help and the manual tell both.
    QFile manual(QStringLiteral(SONAVELL_SOURCE_DIR "/docs/manual/index.html"));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(manual.readAll());
    for (const char *option : {"--rate PERCENT", "--volume PERCENT"}) {
        QVERIFY2(ExportHelpText().contains(QLatin1String(option)), option);
        QVERIFY2(html.contains(QStringLiteral("<code>%1</code>").arg(QLatin1String(option))),
                 option);
    }
}

QTEST_GUILESS_MAIN(tst_ExportOptions)
#include "tst_exportoptions.moc"
