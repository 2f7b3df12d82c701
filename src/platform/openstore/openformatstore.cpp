#include "platform/openstore/openformatstore.h"

#include "platform/filestamp.h"
#include "platform/ical/icalreader.h"
#include "platform/openstore/calendaritem.h"
#include "platform/openstore/contactitem.h"
#include "platform/openstore/fieldtable.h"
#include "platform/openstore/mailitem.h"
#include "platform/openstore/mimemail.h"
#include "platform/vcard/vcardreader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell {

using namespace openstore;

// Listings run on several threads at once; each folder's listing starts its own account.
class SkipLog
{
public:
    void restart(DefaultFolder folder, QList<SkippedFile> files = {})
    {
        const std::lock_guard lock(m_mutex);
        m_files[folder] = std::move(files);
    }
    void add(DefaultFolder folder, SkippedFile file)
    {
        const std::lock_guard lock(m_mutex);
        QList<SkippedFile> &files = m_files[folder];
        if (!files.contains(file))
            files.append(std::move(file));
    }
    QList<SkippedFile> all() const
    {
        const std::lock_guard lock(m_mutex);
        QList<SkippedFile> result;
        for (const auto &[folder, files] : m_files) {
            for (const SkippedFile &f : files) {
                const bool told =
                    std::any_of(result.cbegin(), result.cend(),
                                [&](const SkippedFile &r) { return r.file == f.file; });
                if (!told)
                    result.append(f);
            }
        }
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::map<DefaultFolder, QList<SkippedFile>> m_files;
};

namespace {

const QString kGone = QStringLiteral("the item is no longer in the store");

// ---- entry IDs ----
//
// Eight hex digits of the folder's number, two of the scheme, then the item's identity: the
// Maildir name itself (so a renamed file is found without hashing the folder), or a digest of
// what the item is (Message-ID, UID and RECURRENCE-ID, or its content). Never where it sits.

enum class IdScheme { Name = 1, Digest = 2 };

// Made for every item a listing gives: printed directly, not through QString::arg.
QString idPrefix(DefaultFolder folder, IdScheme scheme)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X%02X", static_cast<unsigned>(folder),
                  static_cast<unsigned>(scheme));
    return QString::fromLatin1(prefix);
}

QString nameId(DefaultFolder folder, const QByteArray &name)
{
    return idPrefix(folder, IdScheme::Name) + QString::fromLatin1(name.toHex().toUpper());
}

QString digestId(DefaultFolder folder, const QByteArray &identity)
{
    return idPrefix(folder, IdScheme::Digest) +
           QString::fromLatin1(
               QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().toUpper());
}

QByteArray sha1Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

struct ParsedId
{
    DefaultFolder folder;
    IdScheme scheme;
    QByteArray payload; // the Maildir name for IdScheme::Name
};

std::optional<ParsedId> parseId(const QString &id)
{
    if (id.size() < 12 || id.size() % 2 != 0)
        return std::nullopt;
    for (const QChar c : id) {
        if (!isxdigit(c.toLatin1()))
            return std::nullopt;
    }
    const int number = id.left(8).toInt(nullptr, 16);
    const int scheme = id.mid(8, 2).toInt(nullptr, 16);
    std::optional<DefaultFolder> folder;
    for (DefaultFolder f : {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
                            DefaultFolder::Notes, DefaultFolder::Tasks}) {
        if (static_cast<int>(f) == number)
            folder = f;
    }
    if (!folder || (scheme != int(IdScheme::Name) && scheme != int(IdScheme::Digest)))
        return std::nullopt;
    ParsedId parsed{*folder, IdScheme(scheme), QByteArray::fromHex(id.mid(10).toLatin1())};
    if (parsed.scheme == IdScheme::Name &&
        (parsed.payload.isEmpty() || parsed.payload.contains('/') ||
         parsed.payload.contains('\0') || parsed.payload.startsWith('.')))
        return std::nullopt;
    if (parsed.scheme == IdScheme::Digest && parsed.payload.size() != 20)
        return std::nullopt;
    return parsed;
}

// Keys repeated within one listing get the item's digest added, all of them, so that no key
// can point at another item once one of its twins is gone.
void separateTwins(std::vector<QByteArray> &keys, const std::vector<QByteArray> &digests)
{
    QHash<QByteArray, int> seen;
    for (const QByteArray &k : keys)
        ++seen[k];
    QHash<QByteArray, int> twin;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (seen.value(keys[i]) < 2)
            continue;
        QByteArray k = "twin\x1f" + keys[i] + '\x1f' + digests[i];
        // Byte-identical twins can only be told apart by their order.
        const int n = twin[k]++;
        if (n > 0)
            k += '#' + QByteArray::number(n);
        keys[i] = k;
    }
}

// ---- files that another program may change at any time ----

class Fd
{
public:
    explicit Fd(const QString &path)
    {
        Result<int> fd = openRegularFile(path);
        m_fd = fd ? *fd : -1;
        m_error = fd ? QString() : fd.error();
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    const QString &error() const { return m_error; }

private:
    int m_fd;
    QString m_error;
};

// Exactly length bytes at offset; a file that shrank under the read is a failure.
Result<QByteArray> readAt(int fd, qint64 offset, qint64 length)
{
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(length - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Result<QByteArray>::failure(
                QStringLiteral("the file changed while it was read"));
        done += n;
    }
    return Result<QByteArray>(std::move(bytes));
}

FileStamp stampOf(const QByteArray &nativePath)
{
    struct stat st;
    return ::stat(nativePath.constData(), &st) == 0 ? FileStamp::fromStat(st) : FileStamp();
}

// The names of a folder's entries, hidden ones left out; unsorted. Folders are among them: one
// where a file should be fails when read, and is told as skipped.
QList<QByteArray> entryNames(const QString &dir)
{
    QList<QByteArray> names;
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        names.append(QByteArray(e->d_name));
    }
    ::closedir(d);
    return names;
}

// ---- Maildir ----

QByteArray uniquePart(const QByteArray &name)
{
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? name : name.left(colon);
}

Result<StoreItemPtr> readMaildirMessage(DefaultFolder which, const QString &root,
                                        const QByteArray &relative)
{
    // Read by the name's own bytes: a name that is not UTF-8 would not survive a QString.
    const QByteArray native = QFile::encodeName(root) + '/' + relative;
    const QString path = QFile::decodeName(native);
    auto bytes = readFile(native);
    if (!bytes)
        return Result<StoreItemPtr>::failure(bytes.error());
    auto message = mime::Message::parse(*bytes);
    if (!message)
        return Result<StoreItemPtr>::failure(message.error());
    const QByteArray name = relative.mid(4);
    const QByteArray info = name.mid(uniquePart(name).size() + 1);
    const QByteArray flags = info.startsWith("2,") ? info.mid(2) : QByteArray();
    MailState state;
    state.unread = relative.startsWith("new/") || !flags.contains('S');
    state.flagged = flags.contains('F');
    state.size = bytes->size();
    state.file = path;
    // Maildir names begin with the delivery time in seconds.
    bool isTime = false;
    const qint64 seconds = name.left(name.indexOf('.')).toLongLong(&isTime);
    state.deliveredSecs = isTime ? seconds : 0;
    return Result<StoreItemPtr>(std::make_unique<MimeItem>(
        std::move(*message), nameId(which, uniquePart(name)), std::move(state)));
}

// Where each message of a Maildir is now. A mail program renames files when it sets flags and
// moves them from new/ to cur/; the unique part of the name stays.
class MaildirLocator
{
public:
    MaildirLocator(DefaultFolder which, QString root) : m_which(which), m_root(std::move(root)) {}

    Result<StoreItemPtr> item(const QByteArray &unique)
    {
        // The name last seen is tried first: a message file never changes, only its name. A
        // renamed one is looked for alone, without taking in the whole folder again.
        if (const auto it = m_paths.find(unique); it != m_paths.end()) {
            auto read = readMaildirMessage(m_which, m_root, *it);
            if (read || ::access((QFile::encodeName(m_root) + '/' + *it).constData(), F_OK) == 0)
                return read;
            if (auto now = scanFor(unique)) {
                *it = *now;
                return readMaildirMessage(m_which, m_root, *now);
            }
        }
        const FileStamp cur = FileStamp::of(m_root + QStringLiteral("/cur"));
        const FileStamp fresh = FileStamp::of(m_root + QStringLiteral("/new"));
        if (!m_built || cur != m_cur || fresh != m_new) {
            rebuild();
            m_cur = cur;
            m_new = fresh;
        }
        const auto it = m_paths.constFind(unique);
        if (it == m_paths.constEnd())
            return Result<StoreItemPtr>::failure(kGone);
        return readMaildirMessage(m_which, m_root, *it);
    }

private:
    std::optional<QByteArray> scanFor(const QByteArray &unique) const
    {
        for (const char *sub : {"cur/", "new/"}) {
            const QByteArray dir = QFile::encodeName(m_root) + '/' + sub;
            DIR *d = ::opendir(dir.constData());
            if (!d)
                continue;
            std::optional<QByteArray> found;
            while (const dirent *e = ::readdir(d)) {
                const size_t n = size_t(unique.size());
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

    void rebuild()
    {
        m_paths.clear();
        for (const char *sub : {"new/", "cur/"}) {
            const QByteArray prefix(sub);
            for (const QByteArray &name :
                 entryNames(m_root + QLatin1Char('/') + QLatin1String(sub)))
                m_paths.insert(uniquePart(name), prefix + name);
        }
        m_built = true;
    }

    DefaultFolder m_which;
    QString m_root;
    bool m_built = false;
    FileStamp m_cur, m_new;
    QHash<QByteArray, QByteArray> m_paths; // unique part -> "cur/name"
};

Result<StoreItemPtr> outOfRange()
{
    return Result<StoreItemPtr>::failure(QStringLiteral("no item at that position"));
}

class MaildirFolder : public MailFolder
{
public:
    MaildirFolder(DefaultFolder which, const QString &root, std::shared_ptr<SkipLog> skipped)
        : m_which(which), m_root(root), m_skipped(std::move(skipped))
    {
        for (const char *sub : {"cur/", "new/"}) {
            for (const QByteArray &name : entryNames(root + QLatin1Char('/') + QLatin1String(sub)))
                m_files.append(QByteArray(sub) + name);
        }
        // Delivery order: Maildir names start with the delivery time.
        std::stable_sort(
            m_files.begin(), m_files.end(), [](const QByteArray &a, const QByteArray &b) {
                return std::lexicographical_compare(a.begin() + 4, a.end(), b.begin() + 4, b.end());
            });
    }
    int count() const override { return static_cast<int>(m_files.size()); }
    bool concurrentReads() const override { return true; }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        auto read = readMaildirMessage(m_which, m_root, m_files[position - 1]);
        if (!read)
            m_skipped->add(m_which, {QFile::decodeName(QFile::encodeName(m_root) + '/' +
                                                       m_files[position - 1]),
                                     read.error()});
        return read;
    }

private:
    DefaultFolder m_which;
    QString m_root;
    std::shared_ptr<SkipLog> m_skipped;
    QList<QByteArray> m_files; // "cur/name"
};

// ---- mbox ----

// Headers that mail programs rewrite in place to keep a message's state.
bool isStateHeader(const QByteArray &name)
{
    static const QByteArray kState[] = {
        "status",     "x-status", "x-mozilla-status", "x-mozilla-status2",
        "x-keywords", "x-uid",    "content-length",   "lines",
        "x-imap"};
    const QByteArray lower = name.toLower();
    return std::find(std::begin(kState), std::end(kState), lower) != std::end(kState);
}

struct MessageIdentity
{
    QByteArray messageId;
    QByteArray headerDigest; // of the headers that stay as they are
};

// How much of a header block makes a message's identity: a line that begins past it is not read.
constexpr qsizetype kIdentityHeaderCap = 1 << 20;

// Reads the identity from a message's header block (up to the first empty line, and as far as
// kIdentityHeaderCap): the listing, which keeps only that much, and the read of the whole
// message must see the same bytes.
MessageIdentity identityOf(QByteArrayView message)
{
    MessageIdentity id;
    QCryptographicHash digest(QCryptographicHash::Sha1);
    bool keep = false;
    bool inMessageId = false;
    qsizetype pos = 0;
    while (pos < message.size() && pos <= kIdentityHeaderCap) {
        qsizetype nl = message.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? message.size() : nl + 1;
        QByteArrayView line = message.sliced(pos, end - pos);
        pos = end;
        QByteArrayView content = line;
        while (!content.isEmpty() && (content.back() == '\n' || content.back() == '\r'))
            content.chop(1);
        if (content.isEmpty())
            break;
        const bool continuation = content.front() == ' ' || content.front() == '\t';
        if (!continuation) {
            const qsizetype colon = content.indexOf(':');
            const QByteArray name =
                colon > 0 ? content.first(colon).trimmed().toByteArray() : QByteArray();
            keep = !isStateHeader(name);
            inMessageId =
                name.compare("message-id", Qt::CaseInsensitive) == 0 && id.messageId.isEmpty();
            if (inMessageId)
                id.messageId = content.sliced(colon + 1).trimmed().toByteArray();
        } else if (inMessageId) {
            id.messageId += content.trimmed().toByteArray();
        }
        if (keep)
            digest.addData(content), digest.addData("\n");
    }
    id.headerDigest = digest.result().toHex();
    return id;
}

struct MboxIndex
{
    struct Span
    {
        qint64 offset;
        qint64 length;
    };
    FileStamp stamp;
    QList<Span> spans;
    std::vector<QByteArray> keys;
    QStringList ids;
    QHash<QString, int> byId;
};

QByteArray mboxKey(const MessageIdentity &id)
{
    return id.messageId.isEmpty() ? "headers\x1f" + id.headerDigest : "mid\x1f" + id.messageId;
}

// The messages of an mbox file: a line that starts with "From " begins the next one.
Result<MboxIndex> indexMbox(DefaultFolder which, const QString &path)
{
    const Fd fd(path);
    if (!fd.ok())
        return Result<MboxIndex>::failure(QStringLiteral("the Inbox cannot be read: %1: %2")
                                              .arg(QDir::toNativeSeparators(path), fd.error()));
    QFile file;
    struct stat st;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        ::fstat(fd.get(), &st) != 0)
        return Result<MboxIndex>::failure(QStringLiteral("the Inbox cannot be read"));
    MboxIndex index;
    index.stamp = FileStamp::fromStat(st);
    std::vector<QByteArray> digests;
    qint64 pos = 0;
    qint64 start = -1;
    QByteArray header;
    bool inHeader = false;
    const auto finish = [&](qint64 end) {
        index.spans.append({start, end - start});
        const MessageIdentity id = identityOf(header);
        index.keys.push_back(mboxKey(id));
        digests.push_back(id.headerDigest);
    };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        const qint64 lineStart = pos;
        pos += line.size();
        if (line.startsWith("From ")) {
            if (start >= 0)
                finish(lineStart);
            start = pos;
            header.clear();
            inHeader = true;
            continue;
        }
        if (!inHeader)
            continue;
        if (line == "\n" || line == "\r\n" || header.size() > kIdentityHeaderCap)
            inHeader = false;
        else
            header += line;
    }
    if (start >= 0)
        finish(pos);
    separateTwins(index.keys, digests);
    index.ids.reserve(index.spans.size());
    for (int i = 0; i < index.spans.size(); ++i) {
        index.ids.append(digestId(which, index.keys[size_t(i)]));
        index.byId.insert(index.ids.back(), i);
    }
    return Result<MboxIndex>(std::move(index));
}

MailState mboxState(const mime::Message &message, qint64 size)
{
    const QString status = message.header("Status");
    MailState state;
    state.unread = !status.contains(QLatin1Char('R'));
    state.flagged = message.header("X-Status").contains(QLatin1Char('F'));
    // Thunderbird keeps the read (0x1) and marked (0x4) flags in a header of its own.
    const QString mozilla = message.header("X-Mozilla-Status");
    bool isHex = false;
    const uint mozillaFlags = mozilla.toUInt(&isHex, 16);
    if (status.isEmpty() && isHex)
        state.unread = !(mozillaFlags & 0x1);
    if (isHex && (mozillaFlags & 0x4))
        state.flagged = true;
    state.size = size;
    return state;
}

Result<StoreItemPtr> mboxItem(const QByteArray &bytes, const QString &id)
{
    auto message = mime::Message::parse(bytes);
    if (!message)
        return Result<StoreItemPtr>::failure(message.error());
    MailState state = mboxState(*message, bytes.size());
    return Result<StoreItemPtr>(
        std::make_unique<MimeItem>(std::move(*message), id, std::move(state)));
}

// The mbox as it was when the folder was listed; the file is read, never mapped, so a mail
// program that expunges it meanwhile costs a failed item, not the program.
class MboxFolder : public MailFolder
{
public:
    MboxFolder(MboxIndex index, const QString &path) : m_index(std::move(index)), m_fd(path) {}
    int count() const override { return static_cast<int>(m_index.spans.size()); }
    bool concurrentReads() const override { return true; }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        if (!m_fd.ok())
            return Result<StoreItemPtr>::failure(QStringLiteral("the Inbox cannot be read"));
        const MboxIndex::Span s = m_index.spans[position - 1];
        auto bytes = readAt(m_fd.get(), s.offset, s.length);
        if (!bytes)
            return Result<StoreItemPtr>::failure(bytes.error());
        return mboxItem(*bytes, m_index.ids[position - 1]);
    }

private:
    MboxIndex m_index;
    Fd m_fd;
};

// Finds a message of an mbox by its ID in the file as it is now.
class MboxLocator
{
public:
    MboxLocator(DefaultFolder which, QString path) : m_which(which), m_path(std::move(path)) {}

    Result<StoreItemPtr> item(const QString &id)
    {
        // Once with the index kept, once more with a new one if the file changed under it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Fd fd(m_path);
            struct stat st;
            if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
                return Result<StoreItemPtr>::failure(
                    QStringLiteral("the Inbox cannot be read: %1").arg(m_path));
            if (!m_index || m_index->stamp != FileStamp::fromStat(st)) {
                auto fresh = indexMbox(m_which, m_path);
                if (!fresh)
                    return Result<StoreItemPtr>::failure(fresh.error());
                m_index = std::move(*fresh);
            }
            const auto it = m_index->byId.constFind(id);
            if (it == m_index->byId.constEnd()) {
                if (m_index->stamp == FileStamp::fromStat(st))
                    return Result<StoreItemPtr>::failure(kGone);
                m_index.reset();
                continue;
            }
            const MboxIndex::Span s = m_index->spans[*it];
            auto bytes = readAt(fd.get(), s.offset, s.length);
            // What was read must still be that message: a file rewritten within the
            // timestamp's resolution would otherwise give another one.
            if (bytes && mboxKeyMatches(*bytes, *it))
                return mboxItem(*bytes, id);
            m_index.reset();
        }
        return Result<StoreItemPtr>::failure(
            QStringLiteral("the Inbox changed while the item was read"));
    }

private:
    bool mboxKeyMatches(const QByteArray &bytes, int i) const
    {
        const QByteArray &key = m_index->keys[size_t(i)];
        const MessageIdentity id = identityOf(bytes);
        if (key.startsWith("twin\x1f"))
            return key.contains('\x1f' + id.headerDigest);
        return key == mboxKey(id);
    }

    DefaultFolder m_which;
    QString m_path;
    std::optional<MboxIndex> m_index;
};

// ---- calendars and address books: files parsed whole ----

QByteArray componentDigest(const ical::Component &c)
{
    // Parsed in a copy of its own: the listing's component stays text.
    const ical::Component parsed = c;
    char *text = icalcomponent_as_ical_string_r(parsed.raw());
    const QByteArray digest = sha1Hex(QByteArray(text ? text : ""));
    free(text);
    return digest;
}

// The identity of a calendar component: UID and RECURRENCE-ID; without a UID, its content.
QByteArray componentKey(const ical::Component &c)
{
    const ical::Identity id = c.identity();
    if (id.uid.isEmpty())
        return "content\x1f" + componentDigest(c);
    return "uid\x1f" + id.uid.toUtf8() + '\x1f' + id.recurrenceId.toUtf8() + '\x1f' +
           id.recurrenceTzid.toUtf8();
}

QByteArray cardDigest(const vcard::Card &card)
{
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
    const QString text = uid ? uid->text().trimmed() : QString();
    return text.isEmpty() ? "content\x1f" + cardDigest(card) : "uid\x1f" + text.toUtf8();
}

} // namespace

// Calendar and contact files parsed once for all sessions and kept until they change on disk:
// one calendar file often feeds the calendar, the tasks and the notes.
class ParsedFiles
{
public:
    struct Calendar
    {
        FileStamp stamp;
        QList<ical::Component> components;
    };
    struct Cards
    {
        FileStamp stamp;
        QList<vcard::Card> cards;
    };

    Result<const Calendar *> calendar(const QByteArray &path)
    {
        return get(m_calendars, path,
                   [](const QByteArray &bytes) { return ical::parseCalendar(bytes); });
    }
    Result<const Cards *> cards(const QByteArray &path)
    {
        return get(m_cards, path, [](const QByteArray &bytes) { return vcard::parseCards(bytes); });
    }

private:
    template <typename Entry, typename Parse>
    Result<const Entry *> get(QHash<QByteArray, Entry> &cache, const QByteArray &path, Parse parse)
    {
        const FileStamp stamp = stampOf(path);
        if (const auto it = cache.constFind(path); it != cache.constEnd() && it->stamp == stamp)
            return Result<const Entry *>(&*it);
        auto bytes = readFile(path);
        // Stamped before the read: a change during the read is seen at the next use.
        if (!bytes || !stamp.exists()) {
            cache.remove(path);
            return Result<const Entry *>::failure(bytes ? QStringLiteral("the file is gone")
                                                        : bytes.error());
        }
        Entry &e = cache[path];
        e = Entry{stamp, parse(*bytes)};
        return Result<const Entry *>(&e);
    }

    QHash<QByteArray, Calendar> m_calendars; // by the file's path as the system spells it
    QHash<QByteArray, Cards> m_cards;
};

namespace {

// Every file of a source as the system spells its path: the file itself, or the matching files
// of a folder in name order. Names that are not UTF-8 are kept as they are.
QList<QByteArray> sourceFiles(const QString &path, const QString &suffix)
{
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo(path).isDir())
        return {native};
    const QByteArray ending = '.' + suffix.toLatin1();
    QList<QByteArray> names = entryNames(path);
    names.removeIf([&](const QByteArray &name) {
        return name.size() <= ending.size() ||
               name.right(ending.size()).compare(ending, Qt::CaseInsensitive) != 0;
    });
    std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QList<QByteArray> files;
    for (const QByteArray &name : names)
        files.append(native + '/' + name);
    return files;
}

// What one default folder of calendar or contact files lists, in order, with each item's ID.
struct FileFolderIndex
{
    struct Entry
    {
        QByteArray file;
        QString id;
    };
    QString source;
    FileStamp sourceStamp; // the file, or the folder (adding, removing or renaming files)
    QList<Entry> entries;
    // The records the IDs were made from, one per entry: the IDs and the items they give
    // come from one reading of the files.
    QList<ical::Component> components;
    QList<vcard::Card> cards;
    QHash<QString, int> byId;
    QHash<QByteArray, FileStamp> fileStamps;
    QList<SkippedFile> skipped;
};

enum class Records { Events, Todos, Journals, Cards };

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

FileFolderIndex indexFileFolder(DefaultFolder which, const QString &source, Records records,
                                ParsedFiles &parsed)
{
    FileFolderIndex index;
    index.source = source;
    index.sourceStamp = FileStamp::of(source);
    std::vector<QByteArray> keys;
    std::vector<QByteArray> digests;
    const auto kind = componentKind(records);
    const QString suffix = kind ? QStringLiteral("ics") : QStringLiteral("vcf");
    for (const QByteArray &file : sourceFiles(source, suffix)) {
        if (kind) {
            const auto read = parsed.calendar(file);
            if (!read) {
                index.skipped.append({QFile::decodeName(file), read.error()});
                continue;
            }
            const ParsedFiles::Calendar *calendar = *read;
            index.fileStamps.insert(file, calendar->stamp);
            for (int i = 0; i < calendar->components.size(); ++i) {
                const ical::Component &c = calendar->components[i];
                if (c.kind() != *kind)
                    continue;
                index.entries.append({file, {}});
                index.components.append(c);
                keys.push_back(componentKey(c));
                digests.push_back(QByteArray());
            }
        } else {
            const auto read = parsed.cards(file);
            if (!read) {
                index.skipped.append({QFile::decodeName(file), read.error()});
                continue;
            }
            const ParsedFiles::Cards *cards = *read;
            index.fileStamps.insert(file, cards->stamp);
            for (const vcard::Card &card : cards->cards) {
                index.entries.append({file, {}});
                index.cards.append(card);
                keys.push_back(cardKey(card));
                digests.push_back(QByteArray());
            }
        }
    }
    // Twins are rare: their digests are made only for them.
    QHash<QByteArray, int> seen;
    for (const QByteArray &k : keys)
        ++seen[k];
    for (size_t i = 0; i < keys.size(); ++i) {
        if (seen.value(keys[i]) < 2)
            continue;
        digests[i] = kind ? componentDigest(index.components[qsizetype(i)])
                          : cardDigest(index.cards[qsizetype(i)]);
    }
    separateTwins(keys, digests);
    for (qsizetype i = 0; i < index.entries.size(); ++i) {
        index.entries[i].id = digestId(which, keys[size_t(i)]);
        index.byId.insert(index.entries[i].id, int(i));
    }
    return index;
}

StoreItemPtr makeFileItem(Records records, const FileFolderIndex &index, int i)
{
    const QString &id = index.entries[i].id;
    if (records == Records::Cards)
        return std::make_unique<ContactItem>(index.cards[i], id);
    return std::make_unique<CalendarItem>(index.components[i], id);
}

// The items as listed; later changes of the files do not reach a listing already made.
class FileFolder : public MailFolder
{
public:
    FileFolder(Records records, FileFolderIndex index)
        : m_records(records), m_index(std::move(index))
    {
    }
    int count() const override { return static_cast<int>(m_index.entries.size()); }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        return Result<StoreItemPtr>(makeFileItem(m_records, m_index, position - 1));
    }

private:
    Records m_records;
    FileFolderIndex m_index;
};

// ---- session ----

struct FolderSource
{
    QString path;
    Records records = Records::Cards;
};

class OpenFormatSession : public MailSession
{
public:
    OpenFormatSession(QString root, ParsedFiles &parsed, std::shared_ptr<SkipLog> skipped)
        : m_root(std::move(root)), m_parsed(parsed), m_skipped(std::move(skipped))
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        m_skipped->restart(which);
        if (which == DefaultFolder::Inbox) {
            auto inbox = inboxPath();
            if (!inbox)
                return R::failure(inbox.error());
            if (QFileInfo(*inbox).isDir())
                return R(std::make_shared<MaildirFolder>(which, *inbox, m_skipped));
            auto index = indexMbox(which, *inbox);
            if (!index)
                return R::failure(index.error());
            if (index->spans.isEmpty() && index->stamp.size > 0)
                return R::failure(
                    QStringLiteral("the Inbox is neither a Maildir nor an mbox file"));
            return R(std::make_shared<MboxFolder>(std::move(*index), *inbox));
        }
        auto source = fileSource(which);
        if (!source)
            return R::failure(source.error());
        FileFolderIndex index = indexFileFolder(which, source->path, source->records, m_parsed);
        // A folder's one file that cannot be read is the folder's failure; one of many costs
        // only itself.
        if (!QFileInfo(source->path).isDir() && !index.skipped.isEmpty())
            return R::failure(QStringLiteral("%1 cannot be read: %2")
                                  .arg(QDir::toNativeSeparators(index.skipped.front().file),
                                       index.skipped.front().reason));
        m_skipped->restart(which, index.skipped);
        return R(std::make_shared<FileFolder>(source->records, std::move(index)));
    }

    // Finds the item in the store as it is now: whatever changed since the last call is looked
    // at again, and an ID whose item is gone never answers with another item.
    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        const auto id = parseId(entryId.toUpper());
        if (!id)
            return Result<StoreItemPtr>::failure(QStringLiteral("not an entry ID of this store"));
        if (id->folder == DefaultFolder::Inbox) {
            auto inbox = inboxPath();
            if (!inbox)
                return Result<StoreItemPtr>::failure(inbox.error());
            if (QFileInfo(*inbox).isDir()) {
                if (id->scheme != IdScheme::Name)
                    return Result<StoreItemPtr>::failure(kGone);
                if (!m_maildir || m_maildirPath != *inbox) {
                    m_maildir = std::make_unique<MaildirLocator>(id->folder, *inbox);
                    m_maildirPath = *inbox;
                }
                return m_maildir->item(id->payload);
            }
            if (!m_mbox || m_mboxPath != *inbox) {
                m_mbox = std::make_unique<MboxLocator>(id->folder, *inbox);
                m_mboxPath = *inbox;
            }
            return m_mbox->item(entryId.toUpper());
        }
        auto source = fileSource(id->folder);
        if (!source)
            return Result<StoreItemPtr>::failure(source.error());
        return fileItem(id->folder, *source, entryId.toUpper());
    }

private:
    Result<StoreItemPtr> fileItem(DefaultFolder which, const FolderSource &source,
                                  const QString &id)
    {
        auto it = m_fileIndexes.find(which);
        const bool known = it != m_fileIndexes.end() && it->second.source == source.path &&
                           it->second.sourceStamp == FileStamp::of(source.path);
        if (known) {
            // The folder kept its files: only the item's own file needs a look.
            const FileFolderIndex &index = it->second;
            const auto found = index.byId.constFind(id);
            if (found == index.byId.constEnd())
                return Result<StoreItemPtr>::failure(kGone);
            const QByteArray &file = index.entries[*found].file;
            if (stampOf(file) == index.fileStamps.value(file))
                return Result<StoreItemPtr>(makeFileItem(source.records, index, *found));
        }
        const FileFolderIndex &index = m_fileIndexes[which] =
            indexFileFolder(which, source.path, source.records, m_parsed);
        const auto found = index.byId.constFind(id);
        if (found == index.byId.constEnd())
            return Result<StoreItemPtr>::failure(kGone);
        return Result<StoreItemPtr>(makeFileItem(source.records, index, *found));
    }

    // The entry of the store's folder named base, with or without one of the extensions.
    QString findEntry(const QString &base, const QStringList &extensions) const
    {
        const QDir dir(m_root);
        // FIFOs and devices too: one that stands where an entry should is told, not missed.
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (name.compare(base, Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
        }
        for (const QString &ext : extensions) {
            for (const QString &name : names) {
                if (name.compare(base + QLatin1Char('.') + ext, Qt::CaseInsensitive) == 0)
                    return dir.filePath(name);
            }
        }
        return {};
    }

    Status storeReadable() const
    {
        if (!QFileInfo(m_root).isDir())
            return Status::failure(
                QStringLiteral("the mail store %1 is not a readable folder").arg(m_root));
        return Status::success();
    }

    Result<QString> inboxPath() const
    {
        if (auto readable = storeReadable(); !readable)
            return Result<QString>::failure(readable.error());
        const QString path = findEntry(QStringLiteral("Inbox"), {QStringLiteral("mbox")});
        if (path.isEmpty())
            return Result<QString>::failure(QStringLiteral("the store has no Inbox"));
        return Result<QString>(path);
    }

    Result<FolderSource> fileSource(DefaultFolder which) const
    {
        using R = Result<FolderSource>;
        if (auto readable = storeReadable(); !readable)
            return R::failure(readable.error());
        if (which == DefaultFolder::Contacts) {
            const QString path = findEntry(QStringLiteral("Contacts"), {QStringLiteral("vcf")});
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no Contacts"));
            return R(FolderSource{path, Records::Cards});
        }
        const QString base = which == DefaultFolder::Calendar ? QStringLiteral("Calendar")
                             : which == DefaultFolder::Tasks  ? QStringLiteral("Tasks")
                                                              : QStringLiteral("Notes");
        QString path = findEntry(base, {QStringLiteral("ics")});
        // Tasks and notes without an entry of their own live in the calendar's file.
        if (path.isEmpty() && which != DefaultFolder::Calendar)
            path = findEntry(QStringLiteral("Calendar"), {QStringLiteral("ics")});
        if (path.isEmpty())
            return R::failure(QStringLiteral("the store has no %1").arg(base));
        const Records records = which == DefaultFolder::Calendar ? Records::Events
                                : which == DefaultFolder::Tasks  ? Records::Todos
                                                                 : Records::Journals;
        return R(FolderSource{path, records});
    }

    QString m_root;
    ParsedFiles &m_parsed;
    std::shared_ptr<SkipLog> m_skipped;
    std::unique_ptr<MaildirLocator> m_maildir;
    QString m_maildirPath;
    std::unique_ptr<MboxLocator> m_mbox;
    QString m_mboxPath;
    std::map<DefaultFolder, FileFolderIndex> m_fileIndexes;
};

} // namespace

Result<QList<DefaultFolder>> StoreFoldersPresent(const QString &path)
{
    using R = Result<QList<DefaultFolder>>;
    if (path.isEmpty())
        return R::failure(QStringLiteral("No mail store is set."));
    const QFileInfo info(path);
    if (!info.exists())
        return R::failure(
            QStringLiteral("There is no mail store at %1: nothing is there.").arg(path));
    if (!info.isDir())
        return R::failure(
            QStringLiteral("The mail store %1 is not a folder of mail, calendar and contact files.")
                .arg(path));
    if (!info.isReadable() || !info.isExecutable())
        return R::failure(QStringLiteral("The mail store %1 cannot be read.").arg(path));
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    struct Entry
    {
        DefaultFolder folder;
        QString name;
        QString file;
    };
    static const Entry kEntries[] = {
        {DefaultFolder::Inbox, QStringLiteral("Inbox"), QStringLiteral("Inbox.mbox")},
        {DefaultFolder::Calendar, QStringLiteral("Calendar"), QStringLiteral("Calendar.ics")},
        {DefaultFolder::Contacts, QStringLiteral("Contacts"), QStringLiteral("Contacts.vcf")},
        {DefaultFolder::Tasks, QStringLiteral("Tasks"), QStringLiteral("Tasks.ics")},
        {DefaultFolder::Notes, QStringLiteral("Notes"), QStringLiteral("Notes.ics")},
    };
    QList<DefaultFolder> present;
    for (const Entry &entry : kEntries) {
        if (names.contains(entry.name, Qt::CaseInsensitive) ||
            names.contains(entry.file, Qt::CaseInsensitive))
            present.append(entry.folder);
    }
    if (present.isEmpty())
        return R::failure(
            QStringLiteral(
                "The mail store %1 holds none of Inbox, Calendar, Contacts, Tasks or Notes.")
                .arg(path));
    return present;
}

Status CheckStoreFolder(const QString &path)
{
    const Result<QList<DefaultFolder>> present = StoreFoldersPresent(path);
    return present ? Status::success() : Status::failure(present.error());
}

OpenFormatClient::OpenFormatClient(std::function<QString()> storePath)
    : m_storePath(std::move(storePath)), m_parsed(std::make_unique<ParsedFiles>()),
      m_skipped(std::make_shared<SkipLog>())
{
}

QList<SkippedFile> OpenFormatClient::skippedFiles() const
{
    return m_skipped->all();
}

OpenFormatClient::~OpenFormatClient() = default;

Result<std::unique_ptr<MailSession>> OpenFormatClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    const QString root = m_storePath();
    if (auto usable = CheckStoreFolder(root); !usable)
        return R::failure(usable.error());
    return R(std::make_unique<OpenFormatSession>(root, *m_parsed, m_skipped));
}

} // namespace sonavell
