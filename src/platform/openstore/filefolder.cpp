/*
 * Lists default folders made of calendar (.ics) or contact (.vcf) files. ParsedFiles keeps each
 * parsed file by its native path until its stamp changes. indexFileFolder() walks every source's
 * files through it and feeds a FileFolderBuilder, which gives each record an ID from its identity
 * key and separates repeated keys by digest. FileFolder answers items from that index;
 * currentFileItem() indexes again only when a source or the item's file changed. listFileFolder()
 * returns a ReplayedFileFolder when the cache holds a listing whose sources key still matches, and
 * otherwise indexes afresh, recording what is read for the cache.
 */
#include "platform/openstore/filefolder.h"

#include "platform/openstore/calendaritem.h"
#include "platform/openstore/contactitem.h"
#include "platform/openstore/entryid.h"
#include "platform/openstore/fieldtable.h"
#include "platform/openstore/storefiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace sonavell::openstore {

namespace {

QByteArray componentDigest(const ical::Component &c)
{
    // Parsed in a copy of its own: the listing's component stays text.
    const ical::Component parsed = c;
    // The _r call hands back a buffer the caller owns, hence the free() below; a null result is
    // digested as empty text.
    char *text = icalcomponent_as_ical_string_r(parsed.raw());
    const QByteArray digest = sha1Hex(QByteArray(text ? text : ""));
    free(text);
    return digest;
}

// The identity of a calendar component: UID and RECURRENCE-ID; without a UID, its content.
QByteArray componentKey(const ical::Component &c)
{
    // The \x1f separators keep fields from running together: UID "a" with RECURRENCE-ID "bc"
    // cannot give the same key as UID "ab" with "c". The "uid" and "content" prefixes keep a UID
    // key from equalling a content key. Two components with the same UID and no RECURRENCE-ID
    // share a key until finish() separates them.
    const ical::Identity id = c.identity();
    if (id.uid.isEmpty())
        return "content\x1f" + componentDigest(c);
    return "uid\x1f" + id.uid.toUtf8() + '\x1f' + id.recurrenceId.toUtf8() + '\x1f' +
           id.recurrenceTzid.toUtf8();
}

QByteArray cardDigest(const vcard::Card &card)
{
    // Hashes the version and then each property in its stored order, parameters included, so
    // reordering properties changes the digest.
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(card.version.toUtf8());
    for (const vcard::Property &p : card.properties) {
        h.addData(QByteArrayView("\x1e"));
        h.addData(p.group.toUtf8() + '.' + p.name.toUtf8());
        for (const auto &param : p.params)
            h.addData(';' + param.first.toUtf8() + '=' + param.second.toUtf8());
        h.addData(':' + p.value.toUtf8());
    }
    return h.result().toHex();
}

QByteArray cardKey(const vcard::Card &card)
{
    const vcard::Property *uid = card.first(QStringLiteral("UID"));
    // A UID that is blank after trimming counts as no UID, and the card is keyed by its content.
    const QString text = uid ? uid->text().trimmed() : QString();
    return text.isEmpty() ? "content\x1f" + cardDigest(card) : "uid\x1f" + text.toUtf8();
}

} // namespace

namespace {

// Text with something in it, yet no "BEGIN:" line anywhere: no file of the format at all, which
// would otherwise list as an empty folder without a word.
bool noneOfTheFormat(const QByteArray &bytes)
{
    // A blank or whitespace-only file is not flagged and lists as empty.
    if (bytes.trimmed().isEmpty())
        return false;
    // Checks the five bytes before each colon, ignoring case. "begin:VCARD" has its colon at 5 and
    // bytes 0 to 4 match, so the file passes. A match anywhere counts, not only at the start of a
    // line.
    for (qsizetype at = bytes.indexOf(':'); at >= 0; at = bytes.indexOf(':', at + 1)) {
        if (at >= 5 &&
            QByteArrayView(bytes).sliced(at - 5, 5).compare("BEGIN", Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

} // namespace

template <typename Entry, typename Parse>
Result<const Entry *> ParsedFiles::get(QHash<QByteArray, Entry> &cache, const QByteArray &path,
                                       Parse parse, const QString &format)
{
    // A hit needs the stamp now to equal the stamp of the cached parse. The Result then points
    // into the hash entry without any read.
    const FileStamp stamp = stampOf(path);
    if (const auto it = cache.constFind(path); it != cache.constEnd() && it->stamp == stamp)
        return Result<const Entry *>(&*it);
    auto bytes = readFile(path);
    // Stamped before the read: a change during the read is seen at the next use.
    if (!bytes || !stamp.exists()) {
        // The entry is dropped so a failed or vanished file is never answered from an older parse.
        cache.remove(path);
        return Result<const Entry *>::failure(bytes ? QStringLiteral("the file is gone")
                                                    : bytes.error());
    }
    // A file with text but no BEGIN: is evicted and reported with the format's name, for example
    // "the file holds no vCard".
    if (noneOfTheFormat(*bytes)) {
        cache.remove(path);
        return Result<const Entry *>::failure(QStringLiteral("the file holds no %1").arg(format));
    }
    // Creates or overwrites the entry; it keeps the stamp taken before the read.
    Entry &e = cache[path];
    e = Entry{stamp, parse(*bytes)};
    return Result<const Entry *>(&e);
}

Result<const ParsedFiles::Calendar *> ParsedFiles::calendar(const QByteArray &path)
{
    return get(
        m_calendars, path, [](const QByteArray &bytes) { return ical::parseCalendar(bytes); },
        QStringLiteral("iCalendar data"));
}

Result<const ParsedFiles::Cards *> ParsedFiles::cards(const QByteArray &path)
{
    return get(
        m_cards, path, [](const QByteArray &bytes) { return vcard::parseCards(bytes); },
        QStringLiteral("vCard"));
}

namespace {

// Every file of a source as the system spells its path: the file itself, or the matching files
// of a folder in name order. Names that are not UTF-8 are kept as they are.
QList<QByteArray> sourceFiles(const QString &path, const QString &suffix)
{
    const QByteArray native = QFile::encodeName(path);
    // A path that is not a folder, even a missing one, is returned as the only file; its read then
    // fails and is listed as skipped.
    if (!QFileInfo(path).isDir())
        return {native};
    const QByteArray ending = '.' + suffix.toLatin1();
    QList<QByteArray> names = entryNames(path);
    // Keeps names longer than the ending whose tail matches it in any case: "a.ICS" is kept, while
    // a bare ".ics" is dropped.
    names.removeIf([&](const QByteArray &name) {
        return name.size() <= ending.size() ||
               name.right(ending.size()).compare(ending, Qt::CaseInsensitive) != 0;
    });
    // Case-insensitive order, with byte order deciding ties, so "A.ics" comes before "a.ics" in
    // every listing. This order fixes the position each item lists at.
    std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QList<QByteArray> files;
    for (const QByteArray &name : names)
        files.append(native + '/' + name);
    return files;
}

// Cards has no component kind, so nullopt also marks a contact listing, as used at 499 and 673.
std::optional<ical::ComponentKind> componentKind(Records records)
{
    switch (records) {
    case Records::Events:
        return ical::ComponentKind::Event;
    case Records::Todos:
        return ical::ComponentKind::Todo;
    case Records::Journals:
        return ical::ComponentKind::Journal;
    case Records::Cards:
        break;
    }
    return std::nullopt;
}

} // namespace

Records recordsOf(DefaultFolder which)
{
    switch (which) {
    case DefaultFolder::Calendar:
        return Records::Events;
    case DefaultFolder::Tasks:
        return Records::Todos;
    case DefaultFolder::Notes:
        return Records::Journals;
    // Contacts and the Inbox fall through to Cards.
    case DefaultFolder::Contacts:
    case DefaultFolder::Inbox:
        break;
    }
    return Records::Cards;
}

FileFolderBuilder::FileFolderBuilder(DefaultFolder which, Records records)
    : m_which(which), m_records(records)
{
}

void FileFolderBuilder::add(const QByteArray &file, const QList<ical::Component> &components)
{
    const auto kind = componentKind(m_records);
    for (const ical::Component &c : components) {
        // For Records::Cards kind is nullopt, so every component is passed over.
        if (!kind || c.kind() != *kind)
            continue;
        // entries, components and m_keys grow together, so index i means the same record in all
        // three. The ID is filled in by finish().
        m_index.entries.append({file, {}});
        m_index.components.append(c);
        m_keys.push_back(componentKey(c));
    }
}

void FileFolderBuilder::add(const QByteArray &file, const QList<vcard::Card> &cards)
{
    for (const vcard::Card &card : cards) {
        // Only cards grows here, not components, so makeFileItem must be given the matching
        // records value.
        m_index.entries.append({file, {}});
        m_index.cards.append(card);
        m_keys.push_back(cardKey(card));
    }
}

FileFolderIndex FileFolderBuilder::finish()
{
    // Twins are rare: their digests are made only for them.
    const bool cards = m_records == Records::Cards;
    // digests stays empty except at keys seen twice or more. For two events with UID X and no
    // RECURRENCE-ID, both keys count 2, both get a componentDigest, and separateTwins adds it to
    // each.
    std::vector<QByteArray> digests(m_keys.size());
    QHash<QByteArray, int> seen;
    for (const QByteArray &k : m_keys)
        ++seen[k];
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (seen.value(m_keys[i]) < 2)
            continue;
        digests[i] = cards ? cardDigest(m_index.cards[qsizetype(i)])
                           : componentDigest(m_index.components[qsizetype(i)]);
    }
    separateTwins(m_keys, digests);
    for (qsizetype i = 0; i < m_index.entries.size(); ++i) {
        m_index.entries[i].id = digestId(m_which, m_keys[size_t(i)]);
        // byId maps each final ID to its zero-based position in entries.
        m_index.byId.insert(m_index.entries[i].id, int(i));
    }
    m_keys.clear();
    // Leaves the builder empty: a second finish() gives an empty index.
    return std::exchange(m_index, FileFolderIndex());
}

FileFolderIndex indexFileFolder(DefaultFolder which, const QStringList &sources, Records records,
                                ParsedFiles &parsed)
{
    FileFolderBuilder builder(which, records);
    FileFolderIndex &index = builder.index();
    index.sources = sources;
    const bool calendar = componentKind(records).has_value();
    const QString suffix = calendar ? QStringLiteral("ics") : QStringLiteral("vcf");
    for (const QString &source : sources) {
        // One stamp per source, taken before its files are listed and kept in the order of the
        // sources, which is how currentFileItem compares them.
        index.sourceStamps.append(FileStamp::of(source));
        for (const QByteArray &file : sourceFiles(source, suffix)) {
            if (calendar) {
                const auto read = parsed.calendar(file);
                if (!read) {
                    // The unreadable file is kept with its reason, and the other files still list.
                    index.skipped.append({QFile::decodeName(file), read.error()});
                    continue;
                }
                // The stamp recorded is the one the parse came from, which currentFileItem checks
                // before trusting the index.
                index.fileStamps.insert(file, (*read)->stamp);
                builder.add(file, (*read)->components);
            } else {
                const auto read = parsed.cards(file);
                if (!read) {
                    index.skipped.append({QFile::decodeName(file), read.error()});
                    continue;
                }
                index.fileStamps.insert(file, (*read)->stamp);
                builder.add(file, (*read)->cards);
            }
        }
    }
    return builder.finish();
}

Status wholeFolderFailure(const FileFolderIndex &index)
{
    const bool anyFolder = std::any_of(index.sources.cbegin(), index.sources.cend(),
                                       [](const QString &s) { return QFileInfo(s).isDir(); });
    // For example, a single file source whose read failed gives "x cannot be read: reason". Two
    // files with one read give success and one skipped file.
    if (anyFolder || index.skipped.isEmpty() || !index.fileStamps.isEmpty())
        return Status::success();
    const SkippedFile &first = index.skipped.front();
    return Status::failure(QStringLiteral("%1 cannot be read: %2").arg(first.file, first.reason));
}

Result<StoreItemPtr> currentFileItem(FileFolderIndex &known, DefaultFolder which,
                                     const QStringList &sources, Records records,
                                     ParsedFiles &parsed, const QString &id)
{
    // Unchanged needs the same sources in the same order, each with an equal stamp.
    bool unchanged = known.sources == sources;
    for (qsizetype i = 0; unchanged && i < sources.size(); ++i)
        unchanged = known.sourceStamps.value(i) == FileStamp::of(sources[i]);
    if (unchanged) {
        // The sources kept their files: only the item's own file needs a look.
        const auto found = known.byId.constFind(id);
        // With the sources unchanged, an unknown ID answers gone at once without a new index.
        if (found == known.byId.constEnd())
            return Result<StoreItemPtr>::failure(kGone);
        const QByteArray &file = known.entries[*found].file;
        // If the item's file has the stamp it had when indexed, the item comes from the index
        // without reading anything.
        if (stampOf(file) == known.fileStamps.value(file))
            return Result<StoreItemPtr>(makeFileItem(records, known, *found));
    }
    // known is replaced, so the next call compares against this reading.
    known = indexFileFolder(which, sources, records, parsed);
    const auto found = known.byId.constFind(id);
    if (found == known.byId.constEnd())
        return Result<StoreItemPtr>::failure(kGone);
    return Result<StoreItemPtr>(makeFileItem(records, known, *found));
}

StoreItemPtr makeFileItem(Records records, const FileFolderIndex &index, int i)
{
    // i is zero-based and must be within entries; it indexes cards or components as records says.
    const QString &id = index.entries[i].id;
    if (records == Records::Cards)
        return std::make_unique<ContactItem>(index.cards[i], id);
    return std::make_unique<CalendarItem>(index.components[i], id);
}

Result<StoreItemPtr> FileFolder::item(int position) const
{
    // Positions are 1-based. The recorder, when present, wraps the item so the fields asked of it
    // are recorded at its zero-based slot.
    if (position < 1 || position > count())
        return outOfRange();
    StoreItemPtr item = makeFileItem(m_records, m_index, position - 1);
    if (m_recorder)
        item = m_recorder->record(position - 1, std::move(item));
    return Result<StoreItemPtr>(std::move(item));
}

namespace {

// A folder of files none of which changed since the cache was written: the items as cached,
// the files parsed only for what the cache does not hold.
class ReplayedFileFolder : public MailFolder
{
public:
    // What reads the files when the cache lacks something; items may outlive the folder.
    struct Source
    {
        DefaultFolder which;
        QStringList sources;
        Records records;
        // Held by reference: the ParsedFiles given to listFileFolder must outlive every item that
        // may still read through this Source.
        ParsedFiles &parsed;
        // Made on the first read that needs it, then reused.
        std::optional<FileFolderIndex> index;

        Result<StoreItemPtr> read(int position, const QString &id)
        {
            if (id.isEmpty()) {
                // Not kept (a value the cache cannot hold): the files are as they were, so
                // the position is that item's.
                if (!index)
                    index = indexFileFolder(which, sources, records, parsed);
                if (position > index->entries.size())
                    return outOfRange();
                return Result<StoreItemPtr>(makeFileItem(records, *index, position - 1));
            }
            // A new empty index never matches non-empty sources, so the first lookup by ID indexes
            // the files in full; later lookups reuse that index.
            FileFolderIndex &known = index ? *index : index.emplace();
            return currentFileItem(known, which, sources, records, parsed, id);
        }
    };
    ReplayedFileFolder(std::shared_ptr<Source> source, CachedRecords cached,
                       std::unique_ptr<ListingRecorder> recorder)
        : m_source(std::move(source)), m_cached(std::move(cached)), m_recorder(std::move(recorder))
    {
    }
    // The count comes from the cached keys, because an equal sources key showed that no file
    // changed.
    int count() const override { return int(m_cached.listing().keys.size()); }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        const auto fits = [which = m_source->which](const QString &id) {
            // The ID is upper-cased before parsing; a cached record is used only if its ID parses
            // to this folder.
            const auto parsed = parseId(id.toUpper());
            return parsed && parsed->folder == which;
        };
        // find fails for an unknown key, a key with no stored record, a record that does not
        // decode, or a record of another folder. The item is then read from the files by position
        // and recorded.
        auto found = m_cached.find(m_cached.listing().keys[position - 1], fits);
        if (!found) {
            auto item = m_source->read(position, QString());
            if (item)
                return Result<StoreItemPtr>(m_recorder->record(position - 1, std::move(*item)));
            return item;
        }
        // The closure shares the Source, so the item can still read its missing fields after this
        // folder is gone.
        QString id = found->record.entryId;
        return Result<StoreItemPtr>(m_recorder->replay(
            position - 1, std::move(*found), [source = m_source, position, id = std::move(id)] {
                return source->read(position, id);
            }));
    }

private:
    std::shared_ptr<Source> m_source;
    CachedRecords m_cached;
    std::unique_ptr<ListingRecorder> m_recorder;
};

// What proves every source and every file of them unchanged; empty when a file cannot be read.
QByteArray sourcesKey(const QStringList &sources, bool calendar)
{
    // Per source: the path, size, mtime in nanoseconds and inode, then each file's content key,
    // with \x1e between fields and \x1d after each entry.
    QByteArray key;
    for (const QString &source : sources) {
        const FileStamp stamp = FileStamp::of(source);
        key += QFile::encodeName(source) + '\x1e' + QByteArray::number(stamp.size) + '\x1e' +
               QByteArray::number(stamp.mtimeNs) + '\x1e' + QByteArray::number(stamp.inode) +
               '\x1d';
        for (const QByteArray &file :
             sourceFiles(source, calendar ? QStringLiteral("ics") : QStringLiteral("vcf"))) {
            const QByteArray content = fileContentKey(file);
            if (content.isEmpty())
                return {};
            key += file + '\x1e' + content + '\x1d';
        }
    }
    return key;
}

} // namespace

Result<ListedFileFolder> listFileFolder(DefaultFolder which, const QStringList &sources,
                                        Records records, ParsedFiles &parsed,
                                        const std::shared_ptr<ListingCache> &cache)
{
    using R = Result<ListedFileFolder>;
    // Names the cache file. Absolute paths let the same sources given as relative paths share one
    // entry.
    QByteArray identity =
        "files\x1f" + QByteArray::number(int(which)) + '\x1f' + QByteArray::number(int(records));
    for (const QString &source : sources)
        identity += '\x1f' + QFile::encodeName(QFileInfo(source).absoluteFilePath());
    // Without a cache no key is made, which spares a read of every file.
    const QByteArray key =
        cache ? sourcesKey(sources, componentKind(records).has_value()) : QByteArray();
    if (!key.isEmpty()) {
        // A loaded listing is used only if its sources key equals the one just made; any other
        // falls through to a fresh index.
        if (auto cached = cache->load(identity); cached && cached->sourceKey == key) {
            // The keys are copied before origin takes over the listing.
            QList<QByteArray> keys = cached->keys;
            CachedRecords origin(std::move(*cached));
            // Given the origin, the recorder can write records replayed unchanged back from the
            // old file.
            auto recorder = std::make_unique<ListingRecorder>(cache, identity, key, keys, origin);
            return R({std::make_shared<ReplayedFileFolder>(
                          std::make_shared<ReplayedFileFolder::Source>(
                              ReplayedFileFolder::Source{which, sources, records, parsed, {}}),
                          std::move(origin), std::move(recorder)),
                      {}});
        }
    }
    FileFolderIndex index = indexFileFolder(which, sources, records, parsed);
    if (auto whole = wholeFolderFailure(index); !whole)
        return R::failure(whole.error());
    QList<SkippedFile> skipped = index.skipped;
    std::unique_ptr<ListingRecorder> recorder;
    // A listing that passed over a file is not kept: the file is told as skipped every time.
    if (!key.isEmpty() && skipped.isEmpty()) {
        QList<QByteArray> keys;
        // A fresh listing's keys are positions: the third item gets "2". ReplayedFileFolder later
        // looks records up by the key at position - 1.
        for (qsizetype i = 0; i < index.entries.size(); ++i)
            keys.append(QByteArray::number(i));
        recorder = std::make_unique<ListingRecorder>(cache, identity, key, keys);
    }
    // The recorder is null when there is no cache, no key, or a skipped file.
    return R({std::make_shared<FileFolder>(records, std::move(index), std::move(recorder)),
              std::move(skipped)});
}

} // namespace sonavell::openstore
