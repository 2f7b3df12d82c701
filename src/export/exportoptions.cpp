/*
 * Parses the command line of sonavell-export into ExportOptions and returns a failure text for the
 * first bad value it meets. QCommandLineParser splits the arguments; positional arguments and
 * value options given more than once are refused; then each option is checked and converted in a
 * fixed order. Kind names are resolved against the ItemKinds table, the range through
 * ParseDayRange against the today passed in, IDs from a file, paths made absolute, and percentages
 * against the limits of the voice settings. The help text is built here as well.
 */
#include "export/exportoptions.h"

#include "common/settings.h"
#include "items/itemkinds.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace sonavell {

namespace {

using ROptions = Result<ExportOptions>;

// The kind a command line names: its command name, or what the overview calls one or several.
const ItemKindRow *kindNamed(const QString &name)
{
    // Matching ignores case and tries the three names of each row; the first row in table order
    // that matches wins.
    for (const ItemKindRow &kind : ItemKinds()) {
        for (const QString &known : {kind.commandName, kind.spokenOne, kind.spokenMany})
            if (name.compare(known, Qt::CaseInsensitive) == 0)
                return &kind;
    }
    return nullptr;
}

// Listed in the error for an unknown kind, comma-joined without spaces, in table order.
QString kindList()
{
    QStringList names;
    for (const ItemKindRow &kind : ItemKinds())
        names.append(kind.commandName);
    return names.join(QLatin1Char(','));
}

Result<QSet<QString>> readIds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Result<QSet<QString>>::failure(
            QStringLiteral("cannot read the ID file %1: %2").arg(path, file.errorString()));
    QSet<QString> ids;
    // Each line is trimmed, so spaces and a CR before the newline go; empty and '#' lines are
    // skipped, and a repeated ID counts once in the set.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            ids.insert(line);
    }
    return ids;
}

// Always English, whatever the user's locale: 2026-03-01 gives "Sunday 1 March 2026".
QString spokenDate(const QDate &date)
{
    return QLocale(QLocale::English).toString(date, QStringLiteral("dddd d MMMM yyyy"));
}

} // namespace

// Both ends are included, and the time is turned into local time before its day is taken; an
// invalid time is never in range.
bool DayRange::contains(const QDateTime &when) const
{
    if (!when.isValid())
        return false;
    const QDate day = when.toLocalTime().date();
    return day >= first && day <= last;
}

// The three keywords match exactly and by case; next-7-days spans today to today plus six, seven
// days in all. The third field is the phrase used when speaking of the range.
Result<DayRange> ParseDayRange(const QString &text, const QDate &today)
{
    using R = Result<DayRange>;
    if (text == QLatin1String("today"))
        return DayRange{today, today, QStringLiteral("today")};
    if (text == QLatin1String("tomorrow"))
        return DayRange{today.addDays(1), today.addDays(1), QStringLiteral("tomorrow")};
    if (text == QLatin1String("next-7-days"))
        return DayRange{today, today.addDays(6), QStringLiteral("in the next 7 days")};
    // The pattern checks only the shape: 2026-02-30 passes it, but fromString then fails, and the
    // text says the date does not exist.
    static const QRegularExpression span(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})\\.\\.(\\d{4}-\\d{2}-\\d{2})$"));
    const QRegularExpressionMatch m = span.match(text);
    if (!m.hasMatch())
        return R::failure(QStringLiteral("--range takes today, tomorrow, next-7-days or "
                                         "FROM..TO with ISO dates (2026-03-01..2026-03-31), "
                                         "not \"%1\"")
                              .arg(text));
    const QDate from = QDate::fromString(m.captured(1), Qt::ISODate);
    const QDate to = QDate::fromString(m.captured(2), Qt::ISODate);
    if (!from.isValid() || !to.isValid())
        return R::failure(
            QStringLiteral("--range: \"%1\" holds a date that does not exist").arg(text));
    // The same date twice is one day and is spoken as "on …".
    if (to < from)
        return R::failure(QStringLiteral("--range: \"%1\" ends before it starts").arg(text));
    // 2026-03-01..2026-03-31 gives "from Sunday 1 March 2026 to Tuesday 31 March 2026".
    const QString spoken =
        from == to ? QStringLiteral("on ") + spokenDate(from)
                   : QStringLiteral("from %1 to %2").arg(spokenDate(from), spokenDate(to));
    return DayRange{from, to, spoken};
}

Result<ExportOptions> ParseExportArguments(const QStringList &arguments, const QDate &today)
{
    QCommandLineParser parser;
    // A word after one dash is a long option, so "-range today" works like "--range today".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // No descriptions: the help the user sees is ExportHelpText, not the parser's own.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption kinds(QStringLiteral("kinds"), QString(), QStringLiteral("list"));
    const QCommandLineOption unread(QStringLiteral("unread"), QString());
    const QCommandLineOption range(QStringLiteral("range"), QString(), QStringLiteral("range"));
    const QCommandLineOption ids(QStringLiteral("ids"), QString(), QStringLiteral("file"));
    const QCommandLineOption store(QStringLiteral("store"), QString(), QStringLiteral("store"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("dir"));
    const QCommandLineOption voice(QStringLiteral("voice"), QString(), QStringLiteral("name"));
    const QCommandLineOption briefing(QStringLiteral("briefing"), QString(),
                                      QStringLiteral("file"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption force(QStringLiteral("force"), QString());
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("seconds"));
    const QCommandLineOption feedUrl(QStringLiteral("feed-url"), QString(), QStringLiteral("url"));
    parser.addOptions({help, version, kinds, unread, range, ids, store, out, voice, briefing,
                       dryRun, json, force, wait, feedUrl});
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("percent"));
    const QCommandLineOption volume(QStringLiteral("volume"), QString(), QStringLiteral("percent"));
    // rate and volume are not in the repeat check below; the percent lambda checks them itself.
    parser.addOptions({rate, volume});
    // parse rather than process: an unknown option or a missing value comes back as a failure
    // instead of ending the program.
    if (!parser.parse(arguments))
        return ROptions::failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return ROptions::failure(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    // An option given twice would leave the reader guessing which one counts.
    for (const QCommandLineOption *o :
         {&kinds, &range, &ids, &store, &out, &voice, &briefing, &wait, &feedUrl}) {
        // A flag such as --unread may repeat without harm; every option that takes a value may
        // appear once. names().constLast() gives the long name for the message.
        if (parser.values(*o).size() > 1)
            return ROptions::failure(
                QStringLiteral("--%1 is given more than once").arg(o->names().constLast()));
    }

    ExportOptions options;
    // The flags are taken as they are; no combination of them is checked here.
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    options.unreadOnly = parser.isSet(unread);
    options.dryRun = parser.isSet(dryRun);
    options.json = parser.isSet(json);
    options.force = parser.isSet(force);

    // Each name is trimmed and must name a kind; the set drops repeats, and the kinds are added in
    // table order, not typed order: "task,mail,tasks" gives two kinds.
    if (parser.isSet(kinds)) {
        QSet<const ItemKindRow *> chosen;
        for (const QString &name : parser.value(kinds).split(QLatin1Char(','))) {
            const QString trimmed = name.trimmed();
            const ItemKindRow *kind = kindNamed(trimmed);
            if (!kind)
                return ROptions::failure(QStringLiteral("--kinds: \"%1\" is no kind of item; "
                                                        "the kinds are %2")
                                             .arg(trimmed, kindList()));
            chosen.insert(kind);
        }
        for (const ItemKindRow &kind : ItemKinds())
            if (chosen.contains(&kind))
                options.kinds.append(kind.messageType);
    } else {
        // Without --kinds, every kind in the table is exported.
        for (const ItemKindRow &kind : ItemKinds())
            options.kinds.append(kind.messageType);
    }
    if (parser.isSet(range)) {
        // The range's failure text is passed on unchanged.
        auto parsed = ParseDayRange(parser.value(range), today);
        if (!parsed)
            return ROptions::failure(parsed.error());
        options.range = *parsed;
    }
    if (parser.isSet(ids)) {
        auto read = readIds(parser.value(ids));
        if (!read)
            return ROptions::failure(read.error());
        options.ids = *read;
    }
    if (parser.isSet(store)) {
        if (parser.value(store).isEmpty())
            return ROptions::failure(QStringLiteral("--store names no store"));
        options.store = StoreArgument(parser.value(store));
    }
    if (parser.isSet(out)) {
        if (parser.value(out).isEmpty())
            return ROptions::failure(QStringLiteral("--out names no folder"));
        // A relative path is resolved against the working folder now and cleaned; whether it
        // exists is not checked here.
        options.outFolder = QDir::cleanPath(QFileInfo(parser.value(out)).absoluteFilePath());
    }
    if (parser.isSet(voice)) {
        // Trimmed first, so a value of spaces alone is refused as naming no voice.
        options.voiceName = parser.value(voice).trimmed();
        if (options.voiceName.isEmpty())
            return ROptions::failure(QStringLiteral("--voice names no voice"));
    }
    if (parser.isSet(briefing)) {
        const QString file = parser.value(briefing);
        // A value ending in '/' names a folder and is refused; the extension is not checked.
        if (file.isEmpty() || file.endsWith(QLatin1Char('/')))
            return ROptions::failure(QStringLiteral("--briefing names no file"));
        options.briefing = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    }
    if (parser.isSet(wait)) {
        bool ok = false;
        // Only a plain integer: "30s" and "-5" fail, 0 is accepted.
        const int seconds = parser.value(wait).toInt(&ok);
        if (!ok || seconds < 0)
            return ROptions::failure(QStringLiteral("--wait takes a number of seconds, not \"%1\"")
                                         .arg(parser.value(wait)));
        options.lockWait = std::chrono::seconds(seconds);
    }
    // A typing slip on a command line is told, not taken as the nearest value.
    const auto percent = [&](const QCommandLineOption &option, const QString &setting,
                             std::optional<int> &value) -> Status {
        if (!parser.isSet(option))
            return Status::success();
        const QString name = option.names().constLast();
        if (parser.values(option).size() > 1)
            return Status::failure(QStringLiteral("--%1 is given more than once").arg(name));
        // The limits come from the voice settings table, not from this file; the help text's
        // numbers are only wording.
        const NumberSetting *range = NumberSettingOf(Section::Voice, setting);
        QString text = parser.value(option).trimmed();
        // One trailing '%' is allowed, with spaces before it: " 150 %" reads as 150, while "1.5"
        // fails. The message quotes the argument as typed.
        if (text.endsWith(QLatin1Char('%')))
            text.chop(1);
        bool ok = false;
        const int number = text.trimmed().toInt(&ok);
        if (!ok || number < range->minimum || number > range->maximum)
            return Status::failure(
                QStringLiteral("--%1 takes a whole number of per cent from %2 to %3, not \"%4\"")
                    .arg(name)
                    .arg(range->minimum)
                    .arg(range->maximum)
                    .arg(parser.value(option)));
        value = number;
        return Status::success();
    };
    // Rate is checked before volume; the first failure is the one returned.
    if (Status s = percent(rate, Key::Rate, options.rate); !s)
        return ROptions::failure(s.error());
    if (Status s = percent(volume, Key::Volume, options.volume); !s)
        return ROptions::failure(s.error());
    if (parser.isSet(feedUrl)) {
        // The address goes into every enclosure of the feed: only a plain web address will do.
        const QString value = parser.value(feedUrl).trimmed();
        const QUrl url(value);
        if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
            !url.userInfo().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return ROptions::failure(
                QStringLiteral("--feed-url takes the http or https address the output folder is "
                               "published at, not \"%1\"")
                    .arg(parser.value(feedUrl)));
        options.feedUrl = url.toString(QUrl::FullyEncoded);
        if (!options.feedUrl.endsWith(QLatin1Char('/')))
            options.feedUrl += QLatin1Char('/');
    }
    return options;
}

QString ExportHelpText()
{
    // Two raw strings with ToolExitHelp() between them; the defaults this text states, such as 300
    // seconds for --wait, are not set by the parser in this file.
    return QStringLiteral(R"HELP(NAME
    sonavell-export - turn items of the mail store into spoken MP3 files, without a window

SYNOPSIS
    sonavell-export [--store STORE] [--kinds LIST] [--unread] [--range RANGE]
                    [--ids FILE] [--out DIR] [--voice NAME] [--briefing FILE.mp3]
                    [--dry-run] [--json] [--force] [--wait SECONDS]
                    [--feed-url URL] [--rate PERCENT] [--volume PERCENT]
    sonavell-export --help | --version

DESCRIPTION
    Reads the items of the mail store that Sonavell reads (inbox, calendar, contacts, tasks,
    notes) and makes one MP3 file of each, exactly as Save to MP3 in the window does: the
    fields chosen in Options, the same file names (the subject; " (2)", " (3)" ... when two
    items share one), the same tags and the same playlist. It is meant for cron or a systemd
    user timer: it opens no window and asks nothing.

    The settings are the user's own Sonavell settings ($XDG_CONFIG_HOME/sonavell/sonavell.ini);
    they are read, never written. Where Sonavell never ran, the settings it would set up at
    its first start are used, and only held in memory. The mail store is the one --store
    names, else the one set in Options, else the first one sonavell-inspect --find lists (the
    window asks which when it finds several; nobody is asked here).

THE MAIL STORE
    --store STORE
        The mail store to read: a store folder, an Outlook data file (.pst, .ost), a
        Thunderbird profile folder, evolution: or kmail:, as sonavell-inspect --find lists
        them, the same values as sonavell-inspect --store takes. A path may be relative to
        the working folder. Default: the store set in Options; where none is set, the first
        store sonavell-inspect --find lists.

SELECTING ITEMS
    Every item of every kind is exported unless these options narrow it; an item must pass
    all of them.

    --kinds LIST
        Only these kinds, separated by commas: appointments, contacts, mail, tasks, notes
        (singular names work as well: appointment, contact, task, note).

    --unread
        Mail: only unread mails. Other kinds are not affected.

    --range RANGE
        Only items dated in RANGE, in local time: appointments by their start, tasks by their
        due date, mail by the time it was received. Contacts and notes are not filtered by
        a range. An item without that date is left out. RANGE is one of
            today          this day
            tomorrow       the next day
            next-7-days    today and the six days after it
            FROM..TO       ISO dates, both days included: 2026-03-01..2026-03-31

    --ids FILE
        Only the items whose entry IDs are listed in FILE, one to a line (empty lines and
        lines starting with # are ignored). An ID that names no item of the chosen kinds is
        reported as a failure.

OUTPUT
    --out DIR
        Where the MP3 files go. Default: the storage folder set in Options. The folder is made
        when it does not exist.

    --voice NAME
        The voice for items whose narration does not choose one itself, named as the voice
        list in Options shows it, in any case: "eSpeak NG German", say. Default: the voice
        set in Options. An unknown voice is a usage error.

    --rate PERCENT
        How fast the voice speaks in this run, 50 to 300 per cent of its normal pace: 200 is
        about twice as fast, 50 half as fast. Default: the Speed set in Options.

    --volume PERCENT
        How loud the voice speaks in this run, 0 to 100 per cent. Default: the Volume set in
        Options.

    --briefing FILE.mp3
        Also make one combined MP3 file that opens with a spoken overview ("You have 3
        appointments today and 5 unread mails": the items selected, counted by kind) followed
        by every selected item, unchanged ones included. It is spoken with one voice (--voice
        or the configured one) and made anew at every run.

    --dry-run
        Export nothing; list what would be exported: for each item its kind, title, file
        name, the voice that will speak it, whether it is new, changed or unchanged, and its
        narration text.

    --json
        Print one JSON object per line instead of text: with --dry-run one per item as above
        (keys kind, id, caption, title, file, voice, state, text); otherwise, once the run is
        done, one per item (the same keys but text; state is exported, unchanged or failed,
        and error says why it failed) and a last one with the totals (key summary).

    --force
        Export every selected item, also those unchanged since their last export.

    --wait SECONDS
        How long to wait for another export working on the same output folder (another
        sonavell-export, or Save to MP3 in the window). Default 300. After that the run
        gives up with exit status 1.

    --feed-url URL
        Also write feed.xml into the output folder: a podcast feed of its MP3 files, each
        enclosure under URL (the http or https address at which your own web server or
        cloud share publishes the folder), with cover.png beside it. A podcast app that
        subscribes to URL/feed.xml fetches each new file by itself.

    --help       Print this text.
    --version    Print the version.

INCREMENTAL EXPORT
    The output folder holds an index, .sonavell-export.json, that records for every file it
    made the item's entry ID, a SHA-256 digest of the item's narration and the voice that
    spoke it, with its speed and volume. An item whose file still exists and whose entry
    matches is skipped. A change of a narrated field, of the fields chosen in Options, of the
    voice or of its speed or volume exports it again.

    Only one sonavell-export works on an output folder at a time: it holds a lock on
    .sonavell-export.lock there. A second one waits (--wait) and then refuses. The files and
    the index are never left half written: an MP3 file takes its name only once complete.

PROGRESS
    On a terminal, a bar on standard error shows the items done, the rate and the time left.
    When standard error is no terminal (cron, systemd) nothing but failures is printed there.
    Standard output gets one summary line (or the JSON objects).

EXIT STATUS (the same for sonavell-inspect)
)HELP") + ToolExitHelp() +
           QStringLiteral(R"HELP(
ENVIRONMENT
    XDG_CONFIG_HOME   where the settings are read (sonavell/sonavell.ini)
    XDG_DATA_HOME     the program folder (sonavell/): default storage and store, temp files
    HOME              where Thunderbird's profiles are looked for (~/.thunderbird, Snap, Flatpak)

EXAMPLES
    Today's appointments and unread mail, as files and as one briefing:
        sonavell-export --kinds appointments,mail --unread --range today \
            --briefing ~/Music/briefing.mp3

    What tomorrow's export would do, as JSON:
        sonavell-export --range tomorrow --dry-run --json

    A systemd user timer that makes the briefing at 6:00 is in the manual
    (share/doc/sonavell/manual/index.html, "Exporting without the window").
)HELP");
}

} // namespace sonavell
