/*
 * Reads the messages of a Maildir folder, whose files sit in cur/ and new/ and are renamed by mail
 * programs as their flags change. readMaildirMessage turns one file into a MimeItem, taking read
 * and flagged state from the name's ":2," info unless marks are given. MaildirLocator keeps a map
 * from unique part to path, so a message can be found again by ID: it tries the last known name,
 * then a scan for that name, then a full rebuild when a directory's stamp changed. MaildirFolder
 * lists the files once in delivery order. With a ListingCache, it hands a cached record to its
 * recorder when the file's name, size, modification time and marks give the same key, and records
 * fresh reads otherwise.
 */
#include "platform/openstore/maildirfolder.h"

#include "platform/openstore/entryid.h"
#include "platform/openstore/fieldtable.h"
#include "platform/openstore/mailitem.h"
#include "platform/openstore/mimemail.h"
#include "platform/openstore/storefiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::openstore {

QByteArray maildirUniquePart(const QByteArray &name)
{
    // Everything before the first colon is returned; a name with no colon is all unique part.
    // Example: "1700000000.M1P2.host:2,FS" gives "1700000000.M1P2.host".
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? name : name.left(colon);
}

Result<StoreItemPtr> readMaildirMessage(DefaultFolder which, const QString &root,
                                        const QByteArray &relative, const MailMarks *marks,
                                        FileStamp *stamp)
{
    // Read by the name's own bytes: a name that is not UTF-8 would not survive a QString.
    const QByteArray native = QFile::encodeName(root) + '/' + relative;
    // The decoded path is only what the item's state keeps as its file; the read itself goes
    // through native.
    const QString path = QFile::decodeName(native);
    auto bytes = readFile(native, stamp);
    if (!bytes)
        return Result<StoreItemPtr>::failure(bytes.error());
    auto message = mime::Message::parse(*bytes);
    if (!message)
        return Result<StoreItemPtr>::failure(message.error());
    // Strips the four-byte "cur/" or "new/" prefix, so relative must carry one of them.
    const QByteArray name = relative.mid(4);
    // The info after the colon; with no colon, mid past the end gives an empty info and so no
    // flags. Example: "1700000000.x:2,FS" gives info "2,FS" and flags "FS".
    const QByteArray info = name.mid(maildirUniquePart(name).size() + 1);
    const QByteArray flags = info.startsWith("2,") ? info.mid(2) : QByteArray();
    MailState state;
    // A file still in new/ counts as unread whatever its name says; in cur/ it is unread until the
    // S flag is set.
    state.unread = relative.startsWith("new/") || !flags.contains('S');
    state.flagged = flags.contains('F');
    if (marks) {
        state.unread = marks->unread;
        state.flagged = marks->flagged;
    }
    state.size = bytes->size();
    state.file = path;
    // Maildir names begin with the delivery time in seconds.
    bool isTime = false;
    // Only the digits before the first dot count; a name such as "abc.x" fails toLongLong and
    // leaves deliveredSecs 0, so delivered() falls back to the file's modification time.
    const qint64 seconds = name.left(name.indexOf('.')).toLongLong(&isTime);
    state.deliveredSecs = isTime ? seconds : 0;
    // The ID comes from the unique part only, so a rename that changes flags or moves the file to
    // cur/ keeps the same entry ID.
    return Result<StoreItemPtr>(std::make_unique<MimeItem>(
        std::move(*message), nameId(which, maildirUniquePart(name)), std::move(state)));
}

// Finds the message by its unique part in steps from cheap to costly: the path last seen, a scan
// of cur/ and new/ for that one name, and then a rebuild of the whole map if a directory's stamp
// changed. When none of these finds it, the result is kGone.
Result<StoreItemPtr> MaildirLocator::item(const QByteArray &unique, const MailMarks *marks)
{
    // The name last seen is tried first: a message file never changes, only its name. A
    // renamed one is looked for alone, without taking in the whole folder again.
    if (const auto it = m_paths.find(unique); it != m_paths.end()) {
        auto read = readMaildirMessage(m_which, m_root, *it, marks);
        // A failed read of a file that still exists, such as a parse error, is returned as it is,
        // because a rescan would only find the same file.
        if (read || ::access((QFile::encodeName(m_root) + '/' + *it).constData(), F_OK) == 0)
            return read;
        // The old name is gone; if scanFor finds the renamed file, the map entry is updated in
        // place so the next call goes straight there.
        if (auto now = scanFor(unique)) {
            *it = *now;
            return readMaildirMessage(m_which, m_root, *now, marks);
        }
    }
    const FileStamp cur = FileStamp::of(m_root + QStringLiteral("/cur"));
    const FileStamp fresh = FileStamp::of(m_root + QStringLiteral("/new"));
    // When neither directory's stamp changed since the last rebuild, the map is taken as current
    // and is not rebuilt, even after a scanFor miss.
    if (!m_built || cur != m_cur || fresh != m_new) {
        // The stamps were taken before the rebuild, so a change made while it reads the
        // directories leaves them stale and brings another rebuild next time.
        rebuild();
        m_cur = cur;
        m_new = fresh;
    }
    const auto it = m_paths.constFind(unique);
    if (it == m_paths.constEnd())
        return Result<StoreItemPtr>::failure(kGone);
    return readMaildirMessage(m_which, m_root, *it, marks);
}

std::optional<QByteArray> MaildirLocator::scanFor(const QByteArray &unique) const
{
    for (const char *sub : {"cur/", "new/"}) {
        const QByteArray dir = QFile::encodeName(m_root) + '/' + sub;
        DIR *d = ::opendir(dir.constData());
        // A directory that cannot be opened is skipped, not treated as an error.
        if (!d)
            continue;
        std::optional<QByteArray> found;
        while (const dirent *e = ::readdir(d)) {
            const size_t n = size_t(unique.size());
            // The name must be exactly unique, or unique followed by the ":" info, so "123.a" does
            // not match "123.ab:2,S".
            if (std::strncmp(e->d_name, unique.constData(), n) == 0 &&
                (e->d_name[n] == ':' || e->d_name[n] == '\0')) {
                found = QByteArray(sub) + e->d_name;
                break;
            }
        }
        ::closedir(d);
        if (found)
            return found;
    }
    return std::nullopt;
}

void MaildirLocator::rebuild()
{
    m_paths.clear();
    // new/ is read before cur/; QHash::insert replaces, so a unique part present in both keeps its
    // cur/ path.
    for (const char *sub : {"new/", "cur/"}) {
        const QByteArray prefix(sub);
        for (const QByteArray &name : entryNames(m_root + QLatin1Char('/') + QLatin1String(sub)))
            m_paths.insert(maildirUniquePart(name), prefix + name);
    }
    m_built = true;
}

QList<QByteArray> MaildirFolder::listFiles(const QString &root)
{
    QList<QByteArray> files;
    for (const char *sub : {"cur/", "new/"}) {
        // cur/ entries are appended first, so after the stable sort a name found in both
        // directories keeps its cur/ entry ahead.
        for (const QByteArray &name : entryNames(root + QLatin1Char('/') + QLatin1String(sub)))
            files.append(QByteArray(sub) + name);
    }
    // Delivery order: Maildir names start with the delivery time.
    std::stable_sort(files.begin(), files.end(), [](const QByteArray &a, const QByteArray &b) {
        // Compares the bytes after the four-byte directory prefix, so files from cur/ and new/
        // interleave by name. Example: "new/1700000001.a" sorts before "cur/1700000005.b".
        return std::lexicographical_compare(a.begin() + 4, a.end(), b.begin() + 4, b.end());
    });
    return files;
}

MaildirFolder::MaildirFolder(DefaultFolder which, const QString &root,
                             std::shared_ptr<SkipLog> skipped, std::shared_ptr<ListingCache> cache)
    : m_which(which), m_root(root), m_skipped(std::move(skipped))
{
    // Without a cache m_recorder stays null and the directories are not opened.
    if (!cache) {
        m_files = listFiles(root);
        return;
    }
    // The kind, the folder and the absolute root, joined by 0x1f, tell this listing apart from
    // others in the same cache.
    const QByteArray identity = "maildir\x1f" + QByteArray::number(int(which)) + '\x1f' +
                                QFile::encodeName(QFileInfo(root).absoluteFilePath());
    // The cache is read while the folder is: both take a while on a large Maildir.
    std::thread loader([&] {
        if (auto listing = cache->load(identity))
            m_cached = CachedRecords(std::move(*listing));
    });
    m_files = listFiles(root);
    // The loader writes m_cached through a captured reference, so it must finish before record
    // hands m_cached to the recorder.
    loader.join();
    record(std::move(cache), identity);
}

MaildirFolder::MaildirFolder(DefaultFolder which, const QString &root,
                             std::shared_ptr<SkipLog> skipped, QList<QByteArray> files,
                             QList<MailMarks> marks, std::shared_ptr<ListingCache> cache)
    : m_which(which), m_root(root), m_skipped(std::move(skipped)), m_files(std::move(files)),
      m_marks(std::move(marks))
{
    if (!cache)
        return;
    // Keyed with the marks, so a listing of its own.
    const QByteArray identity = "maildir-marked\x1f" + QByteArray::number(int(which)) + '\x1f' +
                                QFile::encodeName(QFileInfo(root).absoluteFilePath());
    // Loaded on this thread: the files are given, so there is no directory listing to overlap
    // with.
    if (auto listing = cache->load(identity))
        m_cached = CachedRecords(std::move(*listing));
    record(std::move(cache), identity);
}

void MaildirFolder::record(std::shared_ptr<ListingCache> cache, const QByteArray &identity)
{
    // Keys are made as the files are read, on the listing's threads.
    const QByteArray native = QFile::encodeName(m_root);
    // Either open may fail and leave -1; stampOf then gives an empty stamp, and item falls back to
    // the stamp that comes with reading the file.
    m_cur = ::open((native + "/cur").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_new = ::open((native + "/new").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The recorder gets one placeholder key per file and takes m_cached, which both constructors
    // have loaded before calling record.
    m_recorder = std::make_unique<ListingRecorder>(std::move(cache), identity, QByteArray(),
                                                   QList<QByteArray>(m_files.size()), m_cached);
}

MaildirFolder::~MaildirFolder()
{
    // Only descriptors that opened are closed.
    for (const int fd : {m_cur, m_new}) {
        if (fd >= 0)
            ::close(fd);
    }
}

namespace {

// What proves a message file unchanged: its name, size and modification time. Made for every
// item at every start: no more than the one block.
QByteArray stampKey(const QByteArray &relative, const FileStamp &stamp)
{
    // Twenty-four characters hold any 64-bit value in decimal, sign included, so to_chars has
    // room.
    char size[24];
    char time[24];
    const char *sizeEnd = std::to_chars(std::begin(size), std::end(size), stamp.size).ptr;
    const char *timeEnd = std::to_chars(std::begin(time), std::end(time), stamp.mtimeNs).ptr;
    QByteArray key;
    // The 2 is for the two separators. Example: "cur/a:2,S" with size 1234 and mtime 5 gives
    // "cur/a:2,S", 0x1f, "1234", 0x1f, "5".
    key.reserve(relative.size() + (sizeEnd - size) + (timeEnd - time) + 2);
    key.append(relative).append('\x1f').append(size, sizeEnd - size);
    key.append('\x1f').append(time, timeEnd - time);
    return key;
}

} // namespace

QByteArray MaildirFolder::keyOf(int position, const FileStamp &stamp) const
{
    QByteArray key = stampKey(m_files[position], stamp);
    // With marks, a two-letter tag is appended ('u' or 'r', then 'f' or '-'), so a change of marks
    // alone misses the cache. Example: unread and not flagged appends 0x1f "u-".
    if (!m_marks.isEmpty()) {
        const MailMarks &marks = m_marks[position];
        key.append('\x1f').append(marks.unread ? 'u' : 'r').append(marks.flagged ? 'f' : '-');
    }
    return key;
}

FileStamp MaildirFolder::stampOf(const QByteArray &relative) const
{
    // Any prefix other than "cur/" is taken as new/.
    const int dir = relative.startsWith("cur/") ? m_cur : m_new;
    struct stat st;
    // fstatat looks the name up in the directory opened once and follows symlinks (flags 0); any
    // failure gives an empty stamp, which item treats as having no key.
    if (dir < 0 || ::fstatat(dir, relative.constData() + 4, &st, 0) != 0)
        return {};
    return FileStamp::fromStat(st);
}

Result<StoreItemPtr> MaildirFolder::item(int position) const
{
    // Positions are 1-based; m_files and m_marks are indexed with position - 1.
    if (position < 1 || position > count())
        return outOfRange();
    const QByteArray &relative = m_files[position - 1];
    QByteArray key;
    // Without a listing to look in, the file's stamp comes with reading it: no second look.
    const std::optional<MailMarks> marks =
        m_marks.isEmpty() ? std::nullopt : std::optional(m_marks[position - 1]);
    if (m_recorder && m_cached.shared()) {
        // A stat alone makes the key, so a cache hit never reads the file.
        const FileStamp stamp = stampOf(relative);
        if (stamp.exists())
            key = keyOf(position - 1, stamp);
        // A record whose key matches is still taken only if its entry ID equals the one this
        // file's unique part gives.
        const auto fits = [&](const QString &id) {
            return id == nameId(m_which, maildirUniquePart(relative.mid(4)));
        };
        if (auto found = key.isEmpty() ? std::nullopt : m_cached.find(key, fits)) {
            // The loader captures copies of root, relative and marks, so it needs nothing from
            // this folder when the recorder calls it.
            return Result<StoreItemPtr>(m_recorder->replay(
                position - 1, std::move(*found),
                [which = m_which, root = m_root, relative, marks] {
                    return readMaildirMessage(which, root, relative, marks ? &*marks : nullptr);
                },
                key));
        }
    }
    FileStamp readStamp;
    // The read's own stamp is asked for only when recording and no key came from stat, for
    // instance when the directory failed to open or there was no listing to look in.
    auto read = readMaildirMessage(m_which, m_root, relative, marks ? &*marks : nullptr,
                                   m_recorder && key.isEmpty() ? &readStamp : nullptr);
    if (read && m_recorder) {
        // If neither stat nor the read gave a stamp, the key stays empty and the item is recorded
        // under that empty key.
        if (key.isEmpty() && readStamp.exists())
            key = keyOf(position - 1, readStamp);
        return Result<StoreItemPtr>(m_recorder->record(position - 1, std::move(*read), key));
    }
    // Every failed read is logged with its full path, decoded from the native bytes it was read
    // by, and the failure is still returned.
    if (!read)
        m_skipped->add(m_which,
                       {QFile::decodeName(QFile::encodeName(m_root) + '/' + m_files[position - 1]),
                        read.error()});
    return read;
}

} // namespace sonavell::openstore
