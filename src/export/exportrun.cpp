/*
 * Turns one command line into MP3 files: RunExport parses the options, answers --help or
 * --version, opens the settings (using first-run values in memory when the window never ran),
 * picks and checks the store, then builds ExportServices. Unless it is a dry run, it locks the
 * output folder and reads its export index. It then walks every chosen item kind, lists and
 * composes each item, and marks each item new, changed, unchanged or failed against the index. A
 * dry run prints that and returns. Otherwise NarrationBatch renders the new and changed items
 * through WAV files in a private temporary folder, the index is rewritten, and the optional
 * briefing and feed.xml are made before the summary and the exit status from ExportExit.
 */
#include "export/exportrun.h"

#include "common/filehelpers.h"
#include "common/itemarray.h"
#include "common/settings.h"
#include "common/valuetext.h"
#include "common/version.h"
#include "export/exportindex.h"
#include "export/exportoptions.h"
#include "items/headerloaders.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/batch.h"
#include "narration/folderlock.h"
#include "narration/language.h"
#include "narration/mp3writer.h"
#include "narration/narration.h"
#include "narration/playlist.h"
#include "platform/feed/feed.h"
#include "platform/mailclient.h"
#include "platform/mp3encoder.h"
#include "platform/mp3tags/mp3tags.h"
#include "platform/openstore/listingcache.h"
#include "platform/speech/renderhelper.h"
#include "platform/speech/speech.h"
#include "platform/storelocation.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace sonavell {

namespace {

// Prefixes every line written to err and the --version output.
const QString Program = QStringLiteral("sonavell-export");

// The services of a run: the window's, without the window, the speaker or the desktop.
struct ExportServices
{
    // The client gets a lambda that always returns the chosen store path. The encoder and the
    // renderer get lambdas that locate their programs, not fixed paths.
    ExportServices(const ExportContext &context, SettingsStore &store, const QString &storePath)
        // The window's listing cache: a run over an unchanged store parses no mail to list it.
        : settings(store), client([storePath] { return storePath; }, context.user, context.server,
                                  openstore::UserListingCache(context.user)),
          session(client),
          encoder([folders = context.folders] { return FindLame(folders.program); }),
          speech(settings, InstalledSpeechEngines(), nullptr),
          renderer(speech, [dir = context.programDir] { return FindRenderHelper(dir); }),
          writer(settings, renderer, encoder, context.folders)
    {
    }
    // Declaration order is construction order. session needs client, renderer needs speech, and
    // writer needs settings, renderer and encoder. Moving a field above one it uses would hand it
    // an unbuilt member.
    SettingsStore &settings;
    StoreClient client;
    // The one table LoadHeaders fills for each kind in turn, and that ComposeNarration also reads
    // into.
    ItemArray items;
    OutlookSession session;
    LameEncoder encoder;
    Speech speech;
    HelperWavRenderer renderer;
    Mp3Writer writer;
};

// Holds the output folder for the run: another run or the window's Save to MP3 on it is waited
// for a while, then the run gives up.
Status lockOutputFolder(StorageFolderLock &lock, const QString &folder, std::chrono::seconds wait)
{
    // With the default 300 s wait, this tries about every 100 ms, so roughly 3000 times. A zero
    // wait is already expired after the first failed try, so it gives up at once.
    QDeadlineTimer deadline(wait);
    for (;;) {
        // An error from tryLock ends the wait at once. Only false, meaning another holder has the
        // folder, is retried.
        const Result<bool> locked = lock.tryLock(folder);
        if (!locked)
            return Status::failure(locked.error());
        if (*locked)
            return Status::success();
        if (deadline.hasExpired())
            return Status::failure(
                QStringLiteral("another export is working on %1 and did not finish within %2 s; "
                               "nothing was exported")
                    .arg(folder)
                    .arg(wait.count()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// New, Changed and Unchanged are set while selecting. Exported comes after the batch. Failed is
// set at either stage.
enum class State { New, Changed, Unchanged, Exported, Failed };

// Failed falls out of the switch to the final return, so every value, even one outside the enum,
// yields a name.
QString stateName(State state)
{
    switch (state) {
    case State::New:
        return QStringLiteral("new");
    case State::Changed:
        return QStringLiteral("changed");
    case State::Unchanged:
        return QStringLiteral("unchanged");
    case State::Exported:
        return QStringLiteral("exported");
    case State::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// One item the run looked at.
struct Selected
{
    // Set to the row the item was listed under. itemName and itemJson dereference it, so every
    // Selected that is printed must have it.
    const ItemKindRow *kind = nullptr;
    QString id;
    QString caption; // as the tree shows it
    ItemNarration narration;
    QString title;
    // TitleFileName of the run-unique title plus ".mp3". It is also the key of the export index
    // and of itemOfFile.
    QString file; // in the output folder
    // The item's ID, digest of the narration body, voice identifier, rate and volume. The index
    // compares it to decide whether the file on disk is still current.
    IndexEntry entry;
    State state = State::New;
    QString error;
};

// Gives the form used on every error line about an item: the root caption, a space, then the
// caption passed through QuotedInMessage, inside double quotes.
QString itemName(const Selected &item)
{
    // A caption is a subject, which may be megabytes long.
    return item.kind->rootCaption + QStringLiteral(" \"") + QuotedInMessage(item.caption) +
           QLatin1Char('"');
}

// A bar on a terminal line: done of total, the rate, the time left.
class ProgressBar
{
public:
    // The bar is shown only when asked and there is at least one item, so draw never divides by a
    // zero total. The first draw shows 0 of total at once.
    ProgressBar(QTextStream &err, bool shown, int total)
        : m_err(err), m_shown(shown && total > 0), m_total(total)
    {
        m_clock.start();
        draw();
    }
    // Called once for each finished batch item, whatever its outcome.
    void step()
    {
        ++m_done;
        draw();
    }
    // Blanks the widest line drawn so far and returns to column 0, so the next error line starts
    // clean. Later draws are suppressed.
    void clear()
    {
        if (!m_shown)
            return;
        m_err << QLatin1Char('\r') << QString(m_width, QLatin1Char(' ')) << QLatin1Char('\r');
        m_err.flush();
        m_shown = false;
    }

private:
    void draw()
    {
        if (!m_shown)
            return;
        constexpr int bar = 30;
        // For example, 7 done of 20 fills 7*30/20 = 10 cells with '#' and leaves 20 cells as '.'.
        const int filled = m_done * bar / m_total;
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        // Until any time has elapsed, the rate is 0 and the time left shows "--:--".
        const double rate = seconds > 0 ? m_done / seconds : 0;
        QString left = QStringLiteral("--:--");
        if (rate > 0) {
            // For example, 5 of 20 done in 10 s gives a rate of 0.5, so 15/0.5 = 30 s, shown as
            // "0:30". The + 0.5 rounds to the nearest second.
            const int s = int((m_total - m_done) / rate + 0.5);
            left = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
        }
        const QString line =
            QStringLiteral("[%1%2] %3/%4  %5 items/s  %6 left")
                .arg(QString(filled, QLatin1Char('#')), QString(bar - filled, QLatin1Char('.')))
                .arg(m_done)
                .arg(m_total)
                .arg(rate, 0, 'f', 1)
                .arg(left);
        // The width only grows, so a shorter line is padded over the leftovers of a longer one.
        m_width = std::max(m_width, int(line.size()));
        m_err << QLatin1Char('\r') << line.leftJustified(m_width);
        m_err.flush();
    }

    QTextStream &m_err;
    bool m_shown;
    int m_total;
    int m_done = 0;
    int m_width = 0;
    QElapsedTimer m_clock;
};

void printJson(QTextStream &out, const QJsonObject &object)
{
    // Compact output keeps each object on a single line, one line per item or summary.
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << '\n';
}

// Both callers pass entry.voiceId. An item that failed before its voice was resolved therefore
// shows an empty voice.
QJsonObject itemJson(const Selected &item, const QString &voiceShown)
{
    QJsonObject o{{QStringLiteral("kind"), item.kind->messageType},
                  {QStringLiteral("id"), item.id},
                  {QStringLiteral("caption"), item.caption},
                  {QStringLiteral("title"), item.title},
                  {QStringLiteral("file"), item.file},
                  {QStringLiteral("voice"), voiceShown},
                  {QStringLiteral("state"), stateName(item.state)}};
    if (!item.error.isEmpty())
        o.insert(QStringLiteral("error"), item.error);
    return o;
}

void printDryRun(QTextStream &out, const Selected &item, bool json)
{
    // Shows the plain text the narration would speak. Continuation lines are indented to sit under
    // the first after "text:".
    const QString text = NarrationPlainText(item.narration.body);
    if (json) {
        QJsonObject o = itemJson(item, item.entry.voiceId);
        o.insert(QStringLiteral("text"), text);
        printJson(out, o);
        return;
    }
    out << itemName(item) << '\n';
    out << QStringLiteral("  file:  ") << item.file << QStringLiteral(" (") << stateName(item.state)
        << QStringLiteral(")\n");
    out << QStringLiteral("  voice: ") << item.entry.voiceId << '\n';
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        out << (i == 0 ? QStringLiteral("  text:  ") : QStringLiteral("         ")) << lines[i]
            << '\n';
}

// feed.xml and its cover beside the MP3 files, for a folder the user publishes: each written
// whole or not at all, so a podcast app never reads half a feed.
Status writeFeed(const QString &outFolder, const QString &baseUrl)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // or commit leaves any earlier file untouched.
    const auto save = [&](const QString &name, const QByteArray &bytes) {
        QSaveFile file(outFolder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return Status::failure(QStringLiteral("%1 could not be written: %2")
                                       .arg(file.fileName(), file.errorString()));
        return Status::success();
    };
    // The cover comes from the Qt resources built into the program.
    QFile cover(QStringLiteral(":/feed/cover.png"));
    if (!cover.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("the feed's cover image is missing"));
    // The cover is saved first. If it fails, feed.xml is not rewritten at all.
    if (Status saved = save(QStringLiteral("cover.png"), cover.readAll()); !saved)
        return saved;
    feed::Channel channel;
    // The base is joined as it stands, which is why feedUrl must end in "/".
    channel.coverUrl = baseUrl + QStringLiteral("cover.png");
    return save(QStringLiteral("feed.xml"),
                feed::FeedXml(channel, feed::ListEpisodes(outFolder), baseUrl));
}

// The briefing: the overview, then every item, spoken with one voice into one file.
Status makeBriefing(ExportServices &services, const QString &path, const QString &wavFolder,
                    const QString &voiceName, const QString &overview,
                    const QList<const Selected *> &items, const QDateTime &now)
{
    // The overview is plain text, so it is escaped. Item bodies are already markup and go in
    // unescaped. Each part is followed by 800 ms of silence and a carriage return.
    QString markup = EscapeMarkup(overview) + QStringLiteral(" <silence msec='800'/> ") + QChar(13);
    for (const Selected *item : items)
        markup += item->narration.body + QStringLiteral(" <silence msec='800'/> ") + QChar(13);
    const QString folder = QFileInfo(path).absolutePath();
    // The result of MakeFolder is not checked here. The isDir test that follows decides.
    MakeFolder(folder);
    if (!QFileInfo(folder).isDir())
        return Status::failure(QStringLiteral("cannot make the folder %1").arg(folder));
    // In the spelling the encoder reports its end in.
    const Mp3Job job{CleanAbsolutePath(wavFolder + QStringLiteral("/briefing.wav")),
                     CleanAbsolutePath(path)};
    // Waits on both paths before rendering, so this run does not write the WAV or MP3 while an
    // earlier encoding of them is still in progress.
    services.encoder.waitUntilFree({job.wavPath, job.mp3Path});
    if (Status rendered = services.writer.RenderWav(job, markup, voiceName); !rendered)
        return rendered;
    // ConvertWavToMp3 only starts the encoding. The wait and takeFailures below find out how it
    // ended.
    if (Status started = services.writer.ConvertWavToMp3(job.wavPath, job.mp3Path); !started)
        return started;
    if (!services.encoder.waitUntilFree({job.wavPath, job.mp3Path}))
        return Status::failure(QStringLiteral("the encoder did not finish"));
    // Only an end for this MP3 path fails the briefing. Any other ends returned by takeFailures
    // are not reported.
    for (const EncoderEnd &end : services.encoder.takeFailures())
        if (end.mp3Path == job.mp3Path)
            return Status::failure(end.error);
    Mp3Tags tags;
    // English is fixed for weekday and month names, whatever the system locale.
    tags.title = QStringLiteral("Briefing, ") +
                 QLocale(QLocale::English).toString(now.date(), QStringLiteral("dddd d MMMM yyyy"));
    tags.album = QStringLiteral("Sonavell Briefing");
    tags.date = now;
    // The lyrics tag holds the plain text of the whole briefing, overview included.
    tags.lyrics = NarrationPlainText(markup);
    return WriteMp3Tags(path, tags);
}

} // namespace

// Kinds with no row or a count of zero are left out, and the parts follow the order of counts.
// Three parts A, B and C become "You have A, B and C.". A part reads like "2 unread <spokenMany>
// <range>": "unread" is added only for kinds with an unread property, and the range only for kinds
// ranged by tag date.
QString BriefingOverview(const QList<BriefingCount> &counts, bool unreadOnly,
                         const QString &rangeSpoken)
{
    QStringList parts;
    for (const BriefingCount &c : counts) {
        const ItemKindRow *kind = ItemKindOf(c.messageType);
        if (!kind || c.count <= 0)
            continue;
        QString part = QString::number(c.count) + QLatin1Char(' ');
        if (unreadOnly && !kind->unreadProperty.isEmpty())
            part += QStringLiteral("unread ");
        part += c.count == 1 ? kind->spokenOne : kind->spokenMany;
        if (kind->rangeByTagDate && !rangeSpoken.isEmpty())
            part += QLatin1Char(' ') + rangeSpoken;
        parts.append(part);
    }
    if (parts.isEmpty())
        return QStringLiteral("You have nothing to hear.");
    // The last part is taken off so that "and" goes before it. A single part is just "You have
    // A.".
    QString list = parts.takeLast();
    if (!parts.isEmpty())
        list = parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    return QStringLiteral("You have ") + list + QLatin1Char('.');
}

int RunExport(const QStringList &arguments, const ExportContext &context, QTextStream &out,
              QTextStream &err)
{
    // Each refusal says why, with its status from the tools' one table.
    const auto stop = [&](const QString &message, int status) {
        err << Program << QStringLiteral(": ") << message << '\n';
        err.flush();
        return status;
    };
    const auto usage = [&](const QString &message) { return stop(message, ExportExit::Usage); };
    const auto failure = [&](const QString &message) { return stop(message, ExportExit::Failed); };
    // Read once, so the --range days, the composed dates and the briefing title all use one clock.
    const QDateTime now = context.now();
    auto parsed = ParseExportArguments(arguments, now.date());
    if (!parsed)
        return usage(parsed.error() + QStringLiteral("\nTry \"sonavell-export --help\"."));
    const ExportOptions &options = *parsed;
    if (options.help) {
        out << ExportHelpText();
        return ExportExit::Ok;
    }
    if (options.version) {
        out << Program << QLatin1Char(' ') << ProgramVersion() << '\n';
        return ExportExit::Ok;
    }

    SettingsStore store =
        context.settingsFile.isEmpty() ? SettingsStore() : SettingsStore(context.settingsFile);
    // Where the window never ran, its first-run values, held in memory only: the command never
    // writes the user's settings.
    if (store.read(Section::Install, Key::IsInitialized, QStringLiteral("False")) ==
        QLatin1String("False"))
        store.useUnwritten(firstRunSettings(context.folders.program));
    // Nobody to ask which of several stores to read: the first found is, as the window's
    // default.
    const QString storePath =
        !options.store.isEmpty()
            ? options.store
            : ChooseStore(store, {context.user, context.server, context.folders.store()}).path;
    // Fails with NoStore before any service is built, when the store's folders cannot be found.
    const auto present = StoreFoldersAt(storePath, context.user, context.server);
    if (!present)
        return stop(present.error(), ExportExit::NoStore);

    ExportServices services(context, store, storePath);
    // The override is set before configuredStyle is read, so the style recorded in the index
    // includes --rate and --volume.
    services.speech.setStyleOverride({options.rate, options.volume});
    // One pace and loudness for the whole run, as the index records them.
    const SpeechStyle style = services.speech.configuredStyle();
    // An unknown --voice is a usage error found before any folder is made or locked.
    if (!options.voiceName.isEmpty()) {
        if (auto voice = services.speech.fileVoiceId(options.voiceName); !voice)
            return usage(QStringLiteral("--voice: ") + voice.error());
    }
    // A folder given on the command line is relative to the working folder, as commands have it.
    const QString outFolder = options.outFolder.isEmpty() ? StorageFolder(store, context.folders)
                                                          : CleanAbsolutePath(options.outFolder);

    // Chosen before the lock is taken: a dry run never waits.
    StorageFolderLock lock;
    // A dry run makes no folders and takes no lock. It still reads the index below, unlocked.
    if (!options.dryRun) {
        if (Status made = MakeProgramFolders(context.folders); !made)
            return failure(made.error());
        MakeFolder(outFolder);
        const QFileInfo info(outFolder);
        if (!info.isDir() || !info.isWritable())
            return failure(QStringLiteral("cannot write into the output folder %1").arg(outFolder));
        if (Status locked = lockOutputFolder(lock, outFolder, options.lockWait); !locked)
            return failure(locked.error());
    }
    // Read under the lock: what another run wrote counts.
    ExportIndex index;
    // An unreadable index is not fatal. It stays empty, so every item counts as new.
    if (auto read = ExportIndex::Read(outFolder); read)
        index = *read;
    else
        err << Program << QStringLiteral(": ") << read.error()
            << QStringLiteral("; every item is exported anew\n");

    // As the window composes, with the clock of this run, and dates read in the language of the
    // voice that will speak them: --voice stands in for the configured one. With the voice by
    // language switched on, an item's language may choose another.
    LanguageVoices languageVoices(
        [&speech = services.speech] { return speech.GetInstalledVoices(); });
    const NarrationContext narrationContext{
        now,
        [&speech = services.speech, fallback = options.voiceName](const QString &voiceName) {
            // An item without a voice of its own dates its text in the language of --voice. When
            // that option is empty too, the empty name is passed on.
            return speech.voiceLanguage(voiceName.isEmpty() ? fallback : voiceName);
        },
        &languageVoices};
    // Records problems not tied to one item: unreadable folders, skipped files, unmatched batch
    // failures and index write errors.
    bool failed = false;
    int foldersTried = 0;
    int foldersUnread = 0;
    QList<Selected> selected;
    // Every listed ID with a caption goes in before the unread and --ids filters. An ID that is
    // present but filtered out by --unread is therefore not reported missing.
    QSet<QString> idsSeen;
    QSet<QString> titles;
    QHash<QString, QString> voiceIds; // voice name -> identifier
    // Kinds are visited in ItemKinds order. A kind is skipped when it was not chosen or when its
    // folder is not among those the store has.
    for (const ItemKindRow &kind : ItemKinds()) {
        if (!options.kinds.contains(kind.messageType) || !present->contains(kind.folder))
            continue;
        ++foldersTried;
        // A folder that cannot be listed marks the run failed, and the other kinds still go on.
        if (Status loaded = LoadHeaders(kind, services.client, services.items); !loaded) {
            err << Program << QStringLiteral(": ") << kind.rootCaption << QStringLiteral(": ")
                << loaded.error() << '\n';
            failed = true;
            ++foldersUnread;
            continue;
        }
        struct Row
        {
            QString id;
            QString caption;
        };
        QList<Row> rows;
        for (int row = 0; row < services.items.rowCount(); ++row) {
            const QString caption = services.items.cell(row, HeaderColumn::Caption).toString();
            // Rows with no caption are dropped entirely, not even counted as seen.
            if (caption.isEmpty())
                continue;
            const QString id = services.items.cell(row, HeaderColumn::EntryID).toString();
            idsSeen.insert(id);
            if (options.unreadOnly && !kind.unreadProperty.isEmpty() &&
                !services.items.cell(row, HeaderColumn::UnRead).toBool())
                continue;
            if (options.ids && !options.ids->contains(id))
                continue;
            rows.append({id, caption});
        }
        // Composing reads into the same table the headers were in.
        for (const Row &row : rows) {
            Selected item;
            item.kind = &kind;
            item.id = row.id;
            item.caption = row.caption;
            auto narration = ComposeNarration(kind.messageType, row.id, services.session,
                                              services.items, store, narrationContext);
            // A failed composition is kept as Failed before the range test, which needs the
            // composed date, so it is reported even if it lies outside the range.
            if (!narration) {
                item.state = State::Failed;
                item.error = narration.error();
                selected.append(item);
                continue;
            }
            // The range filters only kinds whose rangeByTagDate is set. Other kinds pass whatever
            // their date.
            if (options.range && kind.rangeByTagDate &&
                !options.range->contains(narration->tags.date))
                continue;
            item.narration = *narration;
            if (item.narration.voiceName.isEmpty())
                item.narration.voiceName = options.voiceName;
            // titles holds every title given out in this run, across all kinds, so each item gets
            // its own title and file name.
            item.title = UniqueBatchTitle(item.narration.title, titles);
            item.file = TitleFileName(item.title) + QStringLiteral(".mp3");
            // Lookups are cached by voice name, failures included as an empty identifier. The
            // lookup error text goes only to the first item with that voice. Later ones get the
            // "no voice named" message.
            auto voice = voiceIds.constFind(item.narration.voiceName);
            if (voice == voiceIds.cend()) {
                const auto id = services.speech.fileVoiceId(item.narration.voiceName);
                voice = voiceIds.insert(item.narration.voiceName, id ? *id : QString());
                if (!id)
                    item.error = id.error();
            }
            if (voice->isEmpty()) {
                item.state = State::Failed;
                if (item.error.isEmpty())
                    item.error =
                        QStringLiteral("no voice named \"%1\"").arg(item.narration.voiceName);
                selected.append(item);
                continue;
            }
            item.entry = {row.id, NarrationDigest(item.narration.body), *voice, style.rate,
                          style.volume};
            // A current entry is Unchanged unless --force turns it into Changed. A stale entry
            // whose file the index knows is Changed. Anything else is New.
            if (index.unchanged(outFolder, item.file, item.entry))
                item.state = options.force ? State::Changed : State::Unchanged;
            else
                item.state = index.entries().contains(item.file) ? State::Changed : State::New;
            selected.append(item);
        }
    }
    // Files a listing left out are items not exported, as sonavell-inspect counts them.
    for (const SkippedFile &skipped : services.client.skippedFiles()) {
        err << Program << QStringLiteral(": skipped ") << QDir::toNativeSeparators(skipped.file)
            << QStringLiteral(": ") << skipped.reason << '\n';
        failed = true;
    }
    // A store that can read none of the folders asked for has nothing to export: the reasons are
    // told above.
    if (foldersTried > 0 && foldersUnread == foldersTried)
        return stop(QStringLiteral("none of the store's folders can be read"), ExportExit::NoStore);
    // What the listings read is written while the items are spoken.
    services.client.saveListingCache();
    QStringList missingIds;
    // The missing IDs are sorted, so they are reported in a stable order.
    if (options.ids) {
        for (const QString &id : *options.ids)
            if (!idsSeen.contains(id))
                missingIds.append(id);
        missingIds.sort();
    }

    // Prints every selected item, failed ones included, then lists the failures on err. The status
    // is Failed if anything went wrong.
    if (options.dryRun) {
        for (const Selected &item : std::as_const(selected))
            printDryRun(out, item, options.json);
        for (const Selected &item : std::as_const(selected))
            if (item.state == State::Failed)
                err << Program << QStringLiteral(": ") << itemName(item) << QStringLiteral(": ")
                    << item.error << '\n';
        for (const QString &id : std::as_const(missingIds))
            err << Program << QStringLiteral(": no item of the kinds chosen has the ID ") << id
                << '\n';
        const bool anyFailed = failed || !missingIds.isEmpty() ||
                               std::any_of(selected.begin(), selected.end(), [](const Selected &s) {
                                   return s.state == State::Failed;
                               });
        return anyFailed ? ExportExit::Failed : ExportExit::Ok;
    }

    // The WAV files of this run wait in a folder of its own: another run or the window, on
    // another output folder, may be rendering titles of the same names.
    QTemporaryDir wavFolder(context.folders.temp() + QStringLiteral("/export-XXXXXX"));
    if (!wavFolder.isValid())
        return failure(QStringLiteral("cannot make a folder for WAV files in %1: %2")
                           .arg(context.folders.temp(), wavFolder.errorString()));
    services.writer.setStorageFolder(outFolder);
    services.writer.setTempFolder(wavFolder.path());

    // Only new and changed items are rendered. Unchanged ones keep their file and index entry.
    QList<int> toExport;
    for (int i = 0; i < selected.size(); ++i)
        if (selected[i].state == State::New || selected[i].state == State::Changed)
            toExport.append(i);
    // The bar is drawn only when err is a terminal.
    ProgressBar progress(err, context.terminal, int(toExport.size()));
    QHash<QString, int> itemOfFile; // file name -> the item
    QSet<int> incomplete;           // exported with a problem in its file
    {
        // std::max keeps at least one worker when Qt reports no usable thread count.
        NarrationBatch batch(services.writer, services.encoder,
                             std::max(1, QThread::idealThreadCount()),
                             [&](const QString &, const Status &) { progress.step(); });
        for (int i : std::as_const(toExport)) {
            const Selected &item = selected[i];
            // Waits until the batch can take another item before adding it.
            batch.waitForRoom();
            // Maps the file back to its item, so batch failures and file problems, which name
            // files, can be charged to the right item.
            itemOfFile.insert(item.file, i);
            batch.add(item.file,
                      PrepareBatchNarration(item.narration, item.title, services.writer));
        }
        // The playlist is added only after both waits.
        batch.waitForAll();
        batch.waitForEncoders();
        batch.addToPlaylist(
            PlaylistPath(outFolder, store.read(Section::Storage, Key::PlaylistName, QString())));
        progress.clear();

        // Items whose file is not among those made become Failed with a generic reason. Matching
        // batch failures below replace that reason with their own.
        QSet<QString> made;
        for (const auto &[track, entry] : batch.made())
            made.insert(QFileInfo(entry.path).fileName());
        for (int i : std::as_const(toExport)) {
            Selected &item = selected[i];
            item.state = made.contains(item.file) ? State::Exported : State::Failed;
            if (item.state == State::Failed)
                item.error = QStringLiteral("the file was not made");
        }
        // A failure that names no known file is reported on its own line and fails the run.
        for (const BatchFailure &f : batch.failures()) {
            const auto it = itemOfFile.constFind(f.item);
            if (it == itemOfFile.cend()) {
                err << Program << QStringLiteral(": ")
                    << (f.item.isEmpty() ? f.reason : f.item + QStringLiteral(": ") + f.reason)
                    << '\n';
                failed = true;
                continue;
            }
            selected[*it].state = State::Failed;
            selected[*it].error = f.reason;
        }
        // The item's file is there: it counts as exported, and its problem is told on a line of
        // its own. It is not indexed, so the next run makes it whole.
        for (const BatchFailure &f : batch.fileProblems()) {
            // Every file problem fails the run, whether or not it matches an item.
            const auto it = itemOfFile.constFind(f.item);
            failed = true;
            if (it == itemOfFile.cend()) {
                err << Program << QStringLiteral(": ") << f.reason << '\n';
                continue;
            }
            incomplete.insert(*it);
            err << Program << QStringLiteral(": ") << itemName(selected[*it])
                << QStringLiteral(": ") << f.reason << '\n';
        }
    }
    // Only rendered items touch the index: complete exports are set, and everything else is
    // removed so the next run makes it again. Unchanged entries stay as read.
    for (int i : std::as_const(toExport)) {
        const Selected &item = selected[i];
        if (item.state == State::Exported && !incomplete.contains(i))
            index.set(item.file, item.entry);
        else
            index.remove(item.file);
    }
    // A failed index write fails the run but changes no item's state. The next run then sees those
    // items as not current.
    if (Status written = index.write(outFolder); !written) {
        err << Program << QStringLiteral(": ") << written.error() << '\n';
        failed = true;
    }

    int exported = 0;
    int unchanged = 0;
    int failures = 0;
    // Unchanged and failed items get a JSON line too, not only exported ones.
    for (const Selected &item : std::as_const(selected)) {
        exported += item.state == State::Exported ? 1 : 0;
        unchanged += item.state == State::Unchanged ? 1 : 0;
        if (item.state == State::Failed) {
            ++failures;
            err << Program << QStringLiteral(": ") << itemName(item) << QStringLiteral(": ")
                << item.error << '\n';
        }
        if (options.json)
            printJson(out, itemJson(item, item.entry.voiceId));
    }
    // Each missing ID counts as a failure and as one item in the total.
    for (const QString &id : std::as_const(missingIds)) {
        ++failures;
        err << Program << QStringLiteral(": no item of the kinds chosen has the ID ") << id << '\n';
    }

    QString briefingError;
    if (!options.briefing.isEmpty()) {
        QList<const Selected *> spoken;
        QList<BriefingCount> counts;
        // Every kind starts at zero in ItemKinds order, which fixes the order of the overview.
        // BriefingOverview drops the zero counts.
        for (const ItemKindRow &kind : ItemKinds())
            counts.append({kind.messageType, 0});
        // Every item that is not Failed is spoken. That includes unchanged items and items
        // exported with a file problem.
        for (const Selected &item : std::as_const(selected)) {
            if (item.state == State::Failed)
                continue;
            spoken.append(&item);
            for (BriefingCount &c : counts)
                c.count += c.messageType == item.kind->messageType ? 1 : 0;
        }
        const QString overview = BriefingOverview(
            counts, options.unreadOnly, options.range ? options.range->spoken : QString());
        if (Status made = makeBriefing(services, options.briefing, wavFolder.path(),
                                       options.voiceName, overview, spoken, now);
            !made) {
            briefingError = made.error();
            err << Program << QStringLiteral(": the briefing ") << options.briefing
                << QStringLiteral(": ") << briefingError << '\n';
        }
    }

    QString feedError;
    // Written last, after the index and the briefing, so it is not blocked by their failures.
    if (!options.feedUrl.isEmpty()) {
        if (Status written = writeFeed(outFolder, options.feedUrl); !written) {
            feedError = written.error();
            err << Program << QStringLiteral(": ") << feedError << '\n';
        }
    }

    // The run fails on any item failure or missing ID, any general problem, or a failed briefing
    // or feed.
    const bool anyFailed =
        failed || failures > 0 || !briefingError.isEmpty() || !feedError.isEmpty();
    if (options.json) {
        QJsonObject summary{{QStringLiteral("exported"), exported},
                            {QStringLiteral("unchanged"), unchanged},
                            {QStringLiteral("failed"), failures},
                            {QStringLiteral("folder"), outFolder}};
        // A failed briefing or feed still gets its key, with an empty string as its value.
        if (!options.briefing.isEmpty())
            summary.insert(QStringLiteral("briefing"),
                           briefingError.isEmpty() ? options.briefing : QString());
        if (!options.feedUrl.isEmpty())
            summary.insert(QStringLiteral("feed"),
                           feedError.isEmpty() ? options.feedUrl + QStringLiteral("feed.xml")
                                               : QString());
        printJson(out, QJsonObject{{QStringLiteral("summary"), summary}});
    } else {
        // The total counts the missing IDs as well: 5 selected and 1 missing ID give "of 6".
        out << QStringLiteral("Exported %1 of %2 items into %3 (%4 unchanged, %5 failed).")
                   .arg(exported)
                   .arg(selected.size() + missingIds.size())
                   .arg(outFolder)
                   .arg(unchanged)
                   .arg(failures)
            << '\n';
        if (!options.briefing.isEmpty() && briefingError.isEmpty())
            out << QStringLiteral("Briefing: ") << options.briefing << '\n';
        if (!options.feedUrl.isEmpty() && feedError.isEmpty())
            out << QStringLiteral("Feed: ") << options.feedUrl << QStringLiteral("feed.xml")
                << '\n';
    }
    out.flush();
    err.flush();
    return anyFailed ? ExportExit::Failed : ExportExit::Ok;
}

} // namespace sonavell
