#include "platform/openstore/mboxfolder.h"

#include "platform/openstore/entryid.h"
#include "platform/openstore/mailitem.h"
#include "platform/openstore/mimemail.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::openstore {

namespace {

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

} // namespace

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
            if (!id.mozillaStatus && name.compare("x-mozilla-status", Qt::CaseInsensitive) == 0) {
                bool hex = false;
                const uint flags =
                    content.sliced(colon + 1).trimmed().toByteArray().toUInt(&hex, 16);
                if (hex)
                    id.mozillaStatus = flags;
            }
        } else if (inMessageId) {
            id.messageId += content.trimmed().toByteArray();
        }
        if (keep)
            digest.addData(content), digest.addData("\n");
    }
    id.headerDigest = digest.result().toHex();
    return id;
}

namespace {

// Reads a file line by line through one buffer: an Inbox of many short lines costs one system
// call a megabyte, not an allocation a line. A line longer than the buffer comes in pieces.
// Reading ends at limit, the size the file was indexed at, however much is appended meanwhile.
class LineReader
{
public:
    LineReader(int fd, qint64 limit) : m_fd(fd), m_left(limit), m_buffer(kSize, Qt::Uninitialized)
    {
    }

    // The next line, or the next piece of a long one; complete tells whether it ends the line.
    // The view lasts until the next call.
    bool next(QByteArrayView &piece, bool &complete)
    {
        for (;;) {
            char *data = m_buffer.data();
            const auto *newline = static_cast<const char *>(
                std::memchr(data + m_begin, '\n', size_t(m_end - m_begin)));
            if (newline) {
                const qsizetype length = newline - (data + m_begin) + 1;
                piece = QByteArrayView(data + m_begin, length);
                m_begin += length;
                complete = true;
                return true;
            }
            if (m_atEnd) {
                if (m_begin == m_end)
                    return false;
                piece = QByteArrayView(data + m_begin, m_end - m_begin);
                m_begin = m_end;
                complete = true;
                return true;
            }
            if (m_begin > 0) {
                std::memmove(data, data + m_begin, size_t(m_end - m_begin));
                m_end -= m_begin;
                m_begin = 0;
            }
            if (m_end == kSize) {
                piece = QByteArrayView(data, m_end);
                m_begin = m_end;
                complete = false;
                return true;
            }
            const ssize_t n = m_left > 0 ? ::read(m_fd, data + m_end,
                                                  size_t(std::min<qint64>(kSize - m_end, m_left)))
                                         : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_atEnd = true;
            } else {
                m_end += n;
                m_left -= n;
            }
        }
    }

private:
    static constexpr qsizetype kSize = 1 << 20;
    int m_fd;
    qint64 m_left;
    QByteArray m_buffer;
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    bool m_atEnd = false;
};

QByteArray mboxKey(const MessageIdentity &id)
{
    return id.messageId.isEmpty() ? "headers\x1f" + id.headerDigest : "mid\x1f" + id.messageId;
}

} // namespace

namespace {

// The messages of an mbox from offset from (where a "From " line starts) to its end: spans,
// identities, and the keys and digests that IDs are made of once twins are told apart.
struct MboxRange
{
    FileStamp stamp;
    QList<MboxIndex::Span> spans;
    QList<MessageIdentity> identities;
    std::vector<QByteArray> keys;
    std::vector<QByteArray> digests;
};

Result<MboxRange> indexMboxRange(const QString &path, qint64 from)
{
    const Fd fd(path);
    if (!fd.ok())
        return Result<MboxRange>::failure(QStringLiteral("the Inbox cannot be read: %1: %2")
                                              .arg(QDir::toNativeSeparators(path), fd.error()));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || (from > 0 && ::lseek(fd.get(), from, SEEK_SET) != from))
        return Result<MboxRange>::failure(QStringLiteral("the Inbox cannot be read"));
    MboxRange range;
    range.stamp = FileStamp::fromStat(st);
    qint64 pos = from;
    qint64 start = -1;
    QByteArray header;
    bool inHeader = false;
    qint64 fromAt = 0;
    const auto finish = [&](qint64 end) {
        range.spans.append({start, end - start, fromAt});
        MessageIdentity id = identityOf(header);
        range.keys.push_back(mboxKey(id));
        range.digests.push_back(id.headerDigest);
        range.identities.append(std::move(id));
    };
    LineReader reader(fd.get(), std::max<qint64>(0, qint64(st.st_size) - from));
    QByteArrayView piece;
    bool complete = true;
    bool lineStart = true;
    bool inFromLine = false; // the message starts after the whole of its "From " line
    bool headerLine = false; // the line being read goes into the header
    while (reader.next(piece, complete)) {
        const qint64 pieceStart = pos;
        pos += piece.size();
        if (lineStart && piece.startsWith("From ")) {
            if (start >= 0)
                finish(pieceStart);
            fromAt = pieceStart;
            start = -1;
            header.clear();
            inHeader = true;
            inFromLine = true;
        } else if (pieceStart == from && from > 0) {
            // Not where a message starts: the range cannot be indexed on its own.
            return Result<MboxRange>::failure(QStringLiteral("no message starts there"));
        }
        if (inFromLine) {
            if (complete) {
                start = pos;
                inFromLine = false;
            }
        } else if (inHeader && lineStart) {
            headerLine = !(piece == "\n" || piece == "\r\n" || header.size() > kIdentityHeaderCap);
            inHeader = headerLine;
            if (headerLine)
                header += piece;
        } else if (inHeader && headerLine) {
            header += piece;
        }
        lineStart = complete;
    }
    // A file that ends within its last "From " line holds that message empty.
    if (inFromLine)
        start = pos;
    if (start >= 0)
        finish(pos);
    return Result<MboxRange>(std::move(range));
}

// The index of the ranges' messages: twins told apart over all of them, as over a whole file.
MboxIndex indexOfRanges(DefaultFolder which, MboxRange range)
{
    MboxIndex index;
    index.stamp = range.stamp;
    index.spans = std::move(range.spans);
    index.identities = std::move(range.identities);
    separateTwins(range.keys, range.digests);
    index.keys = std::move(range.keys);
    index.ids.reserve(index.spans.size());
    for (int i = 0; i < index.spans.size(); ++i) {
        index.ids.append(digestId(which, index.keys[size_t(i)]));
        index.byId.insert(index.ids.back(), i);
    }
    return index;
}

} // namespace

Result<MboxIndex> indexMbox(DefaultFolder which, const QString &path)
{
    auto range = indexMboxRange(path, 0);
    if (!range)
        return Result<MboxIndex>::failure(range.error());
    return Result<MboxIndex>(indexOfRanges(which, std::move(*range)));
}

namespace {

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

} // namespace

namespace {

// One pass: a message of many quoted lines costs no more than one of few.
void unquoteFromLines(QByteArray &bytes)
{
    if (!bytes.startsWith('>') && !bytes.contains("\n>"))
        return;
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype line = 0;
    while (line < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', line);
        end = end < 0 ? bytes.size() : end + 1;
        qsizetype p = line;
        while (p < end && bytes[p] == '>')
            ++p;
        const bool quoted =
            p > line && QByteArrayView(bytes).sliced(p, end - p).startsWith("From ");
        out.append(QByteArrayView(bytes).sliced(quoted ? line + 1 : line, end - line - quoted));
        line = end;
    }
    bytes = std::move(out);
}

} // namespace

Result<StoreItemPtr> mboxItem(QByteArray bytes, const QString &id, const MailMarks *marks,
                              bool quotedFromLines)
{
    if (quotedFromLines)
        unquoteFromLines(bytes);
    auto message = mime::Message::parse(bytes);
    if (!message)
        return Result<StoreItemPtr>::failure(message.error());
    MailState state = mboxState(*message, bytes.size());
    if (marks) {
        state.unread = marks->unread;
        state.flagged = marks->flagged;
    }
    return Result<StoreItemPtr>(
        std::make_unique<MimeItem>(std::move(*message), id, std::move(state)));
}

Result<StoreItemPtr> MboxFolder::item(int position) const
{
    if (position < 1 || position > count())
        return outOfRange();
    if (!m_fd.ok())
        return Result<StoreItemPtr>::failure(QStringLiteral("the Inbox cannot be read"));
    const MboxIndex::Span s = m_index.spans[position - 1];
    const QString &id = m_index.ids[position - 1];
    const std::optional<MailMarks> marks =
        m_index.marks.isEmpty() ? std::nullopt : m_index.marks[position - 1];
    const bool quoted = m_index.quotedFromLines;
    if (m_recorder) {
        const bool provable = marks || m_fileMarksProven;
        if (auto found = provable ? m_cached.find(m_keys[position - 1],
                                                  [&](const QString &e) { return e == id; })
                                  : std::nullopt) {
            return Result<StoreItemPtr>(m_recorder->replay(
                position - 1, std::move(*found), [path = m_path, s, id, marks, quoted] {
                    const Fd fd(path);
                    auto bytes = readAt(fd.get(), s.offset, s.length);
                    if (!bytes)
                        return Result<StoreItemPtr>::failure(bytes.error());
                    return mboxItem(std::move(*bytes), id, marks ? &*marks : nullptr, quoted);
                }));
        }
    }
    auto bytes = readAt(m_fd.get(), s.offset, s.length);
    if (!bytes)
        return Result<StoreItemPtr>::failure(bytes.error());
    auto read = mboxItem(std::move(*bytes), id, marks ? &*marks : nullptr, quoted);
    if (read && m_recorder)
        return Result<StoreItemPtr>(m_recorder->record(position - 1, std::move(*read)));
    return read;
}

namespace {

QByteArray spanKey(const MboxIndex::Span &s, const QString &id)
{
    return QByteArray::number(s.offset) + '\x1f' + QByteArray::number(s.length) + '\x1f' +
           QByteArray::number(s.from) + '\x1f' + id.toLatin1();
}

// The listing as cached for a file that is as it was: spans and IDs from the keys. Nothing
// when a key is not one this program wrote for a file of that size.
std::optional<MboxIndex> indexFromKeys(const QList<QByteArray> &keys, qint64 size)
{
    MboxIndex index;
    for (const QByteArray &key : keys) {
        const QList<QByteArray> parts = key.split('\x1f');
        if (parts.size() != 4)
            return std::nullopt;
        bool ok[3] = {};
        const MboxIndex::Span s{parts[0].toLongLong(&ok[0]), parts[1].toLongLong(&ok[1]),
                                parts[2].toLongLong(&ok[2])};
        if (!ok[0] || !ok[1] || !ok[2] || s.offset < 0 || s.length < 0 || s.from < 0 ||
            s.offset > size || s.length > size - s.offset || parts[3].isEmpty())
            return std::nullopt;
        index.spans.append(s);
        index.ids.append(QString::fromLatin1(parts[3]));
    }
    return index;
}

} // namespace

Result<std::shared_ptr<MailFolder>> openMboxFolder(DefaultFolder which, const QString &path,
                                                   std::shared_ptr<ListingCache> cache)
{
    using R = Result<std::shared_ptr<MailFolder>>;
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const QByteArray identity = "mbox\x1f" + QByteArray::number(int(which)) + '\x1f' + native;
    const QByteArray sourceKey = cache ? fileContentKey(native) : QByteArray();
    std::optional<CachedListing> cached =
        sourceKey.isEmpty() ? std::nullopt : cache->load(identity);
    const auto folder = [&](MboxIndex index, CachedRecords records) {
        QList<QByteArray> keys;
        keys.reserve(index.spans.size());
        for (int i = 0; i < index.spans.size(); ++i)
            keys.append(spanKey(index.spans[i], index.ids[i]));
        auto recorder =
            std::make_unique<ListingRecorder>(cache, identity, sourceKey, keys, records);
        return R(std::make_shared<MboxFolder>(std::move(index), path, std::move(records),
                                              std::move(recorder), std::move(keys)));
    };
    if (cached && cached->sourceKey == sourceKey) {
        const qint64 size = QFileInfo(path).size();
        if (auto index = indexFromKeys(cached->keys, size)) {
            index->stamp = stampOf(native);
            return folder(std::move(*index), CachedRecords(std::move(*cached)));
        }
    }
    auto index = indexMbox(which, path);
    if (!index)
        return R::failure(index.error());
    if (index->spans.isEmpty() && index->stamp.size > 0)
        return R::failure(QStringLiteral("the Inbox is neither a Maildir nor an mbox file"));
    if (sourceKey.isEmpty())
        return R(std::make_shared<MboxFolder>(std::move(*index), path));
    // The messages before the old end keep their records when that part is as it was; the IDs
    // are made again over the whole file, as a twin among the new messages may change one.
    const bool grew = cached && fileOnlyGrew(native, cached->sourceKey);
    return folder(std::move(*index), grew ? CachedRecords(std::move(*cached)) : CachedRecords());
}

namespace {

// A message of a cached mbox listing: where it is, its ID, the digest of its lasting headers
// and its marks, so that a record is found again only for the same message in the same state,
// even after its status lines were rewritten in place.
QByteArray markedSpanKey(const MboxIndex &index, int i)
{
    const std::optional<MailMarks> marks = index.marks.isEmpty() ? std::nullopt : index.marks[i];
    return spanKey(index.spans[i], index.ids[i]) + '\x1f' + index.identities[i].headerDigest +
           '\x1f' +
           (marks ? QByteArray(marks->unread ? "u" : "r") + (marks->flagged ? "f" : "-")
                  : QByteArray("file"));
}

// A message of the whole file's index as the cache keeps it: where it is, its ID, and the
// identity it carries, from which IDs are made again when mail is appended.
QByteArray indexKey(const MboxIndex &index, int i)
{
    const MessageIdentity &id = index.identities[i];
    return spanKey(index.spans[i], index.ids[i]) + '\x1f' + id.messageId.toHex() + '\x1f' +
           (id.mozillaStatus ? QByteArray::number(*id.mozillaStatus, 16) : QByteArray("-")) +
           '\x1f' + id.headerDigest;
}

// The key of a listing that holds while both the mbox and its companion are as they were.
QByteArray pairedKey(const QByteArray &mboxKey, const QByteArray &companionKey)
{
    return QByteArray::number(mboxKey.size()) + ':' + mboxKey + companionKey;
}

// The mbox's part of a listing's key, paired or not.
QByteArray mboxPartOf(const QByteArray &sourceKey)
{
    const qsizetype colon = sourceKey.indexOf(':');
    bool ok = false;
    const qsizetype size = colon > 0 ? sourceKey.first(colon).toLongLong(&ok) : -1;
    if (!ok || size < 0 || size > sourceKey.size() - colon - 1)
        return sourceKey;
    return sourceKey.sliced(colon + 1, size);
}

// An index made from cached keys holds no mbox keys (the messages were not read); its IDs
// still find its positions.
void completeFromKeys(MboxIndex &index)
{
    index.keys.resize(size_t(index.spans.size()));
    for (int i = 0; i < index.ids.size(); ++i)
        index.byId.insert(index.ids[i], i);
}

// The listed messages as the listing's own keys name them: spans, IDs and marks.
std::optional<MboxIndex> indexFromMarkedKeys(const QList<QByteArray> &keys, qint64 size)
{
    QList<QByteArray> plain;
    QList<std::optional<MailMarks>> marks;
    QList<MessageIdentity> identities;
    plain.reserve(keys.size());
    marks.reserve(keys.size());
    identities.reserve(keys.size());
    for (const QByteArray &key : keys) {
        const qsizetype last = key.lastIndexOf('\x1f');
        const qsizetype digest = last > 0 ? key.lastIndexOf('\x1f', last - 1) : -1;
        if (digest < 0)
            return std::nullopt;
        MessageIdentity identity;
        identity.headerDigest = key.sliced(digest + 1, last - digest - 1);
        identities.append(std::move(identity));
        const QByteArrayView tag = QByteArrayView(key).sliced(last + 1);
        if (tag == "file")
            marks.append(std::nullopt);
        else if (tag.size() == 2 && (tag[0] == 'u' || tag[0] == 'r') &&
                 (tag[1] == 'f' || tag[1] == '-'))
            marks.append(MailMarks{tag[0] == 'u', tag[1] == 'f'});
        else
            return std::nullopt;
        plain.append(key.first(digest));
    }
    auto index = indexFromKeys(plain, size);
    if (!index)
        return std::nullopt;
    index->marks = std::move(marks);
    index->identities = std::move(identities);
    completeFromKeys(*index);
    return index;
}

std::optional<MboxIndex> indexFromIndexKeys(const QList<QByteArray> &keys, qint64 size)
{
    QList<QByteArray> plain;
    QList<MessageIdentity> identities;
    plain.reserve(keys.size());
    identities.reserve(keys.size());
    for (const QByteArray &key : keys) {
        const QList<QByteArray> parts = key.split('\x1f');
        if (parts.size() != 7)
            return std::nullopt;
        MessageIdentity id;
        id.messageId = QByteArray::fromHex(parts[4]);
        if (parts[5] != "-") {
            bool ok = false;
            id.mozillaStatus = parts[5].toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
        }
        id.headerDigest = parts[6];
        identities.append(std::move(id));
        plain.append(parts.first(4).join('\x1f'));
    }
    auto index = indexFromKeys(plain, size);
    if (!index)
        return std::nullopt;
    index->identities = std::move(identities);
    completeFromKeys(*index);
    return index;
}

// The index of a file that only grew: what the cache holds of its old part, and only the
// appended messages parsed; twins are told apart over both, as over the whole file. Nothing
// when the appended part does not start with a message.
std::optional<MboxIndex> grownIndex(DefaultFolder which, const QString &path, MboxIndex old)
{
    qint64 end = 0;
    for (const MboxIndex::Span &s : old.spans)
        end = std::max(end, s.offset + s.length);
    if (old.spans.isEmpty())
        return std::nullopt;
    auto tail = indexMboxRange(path, end);
    if (!tail)
        return std::nullopt;
    MboxRange whole;
    whole.stamp = tail->stamp;
    whole.spans = std::move(old.spans);
    whole.spans.append(tail->spans);
    for (const MessageIdentity &id : old.identities) {
        whole.keys.push_back(mboxKey(id));
        whole.digests.push_back(id.headerDigest);
    }
    whole.identities = std::move(old.identities);
    whole.identities.append(tail->identities);
    whole.keys.insert(whole.keys.end(), tail->keys.begin(), tail->keys.end());
    whole.digests.insert(whole.digests.end(), tail->digests.begin(), tail->digests.end());
    return indexOfRanges(which, std::move(whole));
}

} // namespace

Result<CachedMbox> indexMboxThroughCache(DefaultFolder which, const QString &path,
                                         const std::shared_ptr<ListingCache> &cache,
                                         const QByteArray &owner, const QString &companion)
{
    using R = Result<CachedMbox>;
    CachedMbox listing;
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    listing.identity = owner + '\x1f' + QByteArray::number(int(which)) + '\x1f' + native;
    listing.sourceKey = cache ? fileContentKey(native) : QByteArray();
    if (listing.sourceKey.isEmpty()) {
        auto index = indexMbox(which, path);
        if (!index)
            return R::failure(index.error());
        listing.index = std::move(*index);
        return R(std::move(listing));
    }
    std::optional<CachedListing> records = cache->load(listing.identity);
    if (!companion.isEmpty())
        listing.companionKey =
            fileContentKey(QFile::encodeName(QFileInfo(companion).absoluteFilePath()));
    if (records && !listing.companionKey.isEmpty() &&
        records->sourceKey == pairedKey(listing.sourceKey, listing.companionKey)) {
        if (auto index = indexFromMarkedKeys(records->keys, QFileInfo(path).size())) {
            index->stamp = stampOf(native);
            listing.index = std::move(*index);
            listing.records = CachedRecords(std::move(*records));
            listing.listedAsBefore = true;
            listing.fileMarksProven = true;
            return R(std::move(listing));
        }
    }
    // The whole file's index, hidden messages included, is kept apart from the records of
    // what was listed: which messages are listed is the mail program's to say each time.
    const QByteArray indexIdentity = listing.identity + "\x1findex";
    std::optional<MboxIndex> index;
    bool asKept = false;
    if (const std::optional<CachedListing> kept = cache->load(indexIdentity)) {
        const bool same = kept->sourceKey == listing.sourceKey;
        if (same || fileOnlyGrew(native, kept->sourceKey)) {
            if (auto old = indexFromIndexKeys(kept->keys, QFileInfo(path).size()); old && same) {
                old->stamp = stampOf(native);
                index = std::move(old);
                asKept = true;
            } else if (old) {
                index = grownIndex(which, path, std::move(*old));
            }
        }
    }
    if (!index) {
        auto parsed = indexMbox(which, path);
        if (!parsed)
            return R::failure(parsed.error());
        index = std::move(*parsed);
    }
    listing.index = std::move(*index);
    if (!asKept) {
        std::vector<QByteArray> keys;
        keys.reserve(size_t(listing.index.spans.size()));
        for (int i = 0; i < listing.index.spans.size(); ++i)
            keys.push_back(indexKey(listing.index, i));
        cache->stage(indexIdentity,
                     [keys = std::move(keys), sourceKey = listing.sourceKey,
                      indexIdentity]() -> std::optional<QByteArray> {
                         return encodeRecords(sourceKey, keys,
                                              std::vector<QByteArrayView>(keys.size()),
                                              indexIdentity);
                     });
    }
    // Records are found by a key that names the message's place, ID, lasting headers and
    // marks: they hold over a rewrite in place too, but for marks the file itself carries,
    // which only a file as it was, or grown, proves.
    if (records) {
        const QByteArray mboxPart = mboxPartOf(records->sourceKey);
        listing.fileMarksProven = mboxPart == listing.sourceKey || fileOnlyGrew(native, mboxPart);
        listing.records = CachedRecords(std::move(*records));
    }
    return R(std::move(listing));
}

std::shared_ptr<MailFolder> cachedMboxFolder(CachedMbox listing, const QString &path,
                                             const std::shared_ptr<ListingCache> &cache,
                                             bool sameNextTime)
{
    if (listing.sourceKey.isEmpty())
        return std::make_shared<MboxFolder>(std::move(listing.index), path);
    QList<QByteArray> keys;
    keys.reserve(listing.index.spans.size());
    for (int i = 0; i < listing.index.spans.size(); ++i)
        keys.append(markedSpanKey(listing.index, i));
    const QByteArray sourceKey = sameNextTime && !listing.companionKey.isEmpty()
                                     ? pairedKey(listing.sourceKey, listing.companionKey)
                                     : listing.sourceKey;
    auto recorder = std::make_unique<ListingRecorder>(cache, listing.identity, sourceKey, keys,
                                                      listing.records);
    return std::make_shared<MboxFolder>(std::move(listing.index), path, std::move(listing.records),
                                        std::move(recorder), std::move(keys),
                                        listing.fileMarksProven);
}

Result<StoreItemPtr> MboxLocator::item(const QString &id)
{
    auto found = locate(id);
    if (!found)
        return Result<StoreItemPtr>::failure(found.error());
    return mboxItem(found->bytes, id);
}

Result<MboxLocator::Located> MboxLocator::locate(const QString &id)
{
    using R = Result<Located>;
    // Once with the index kept, once more with a new one if the file changed under it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd fd(m_path);
        struct stat st;
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
            return R::failure(QStringLiteral("the Inbox cannot be read: %1").arg(m_path));
        if (!m_index || m_index->stamp != FileStamp::fromStat(st)) {
            auto fresh = indexMbox(m_which, m_path);
            if (!fresh)
                return R::failure(fresh.error());
            m_index = std::move(*fresh);
        }
        const auto it = m_index->byId.constFind(id);
        if (it == m_index->byId.constEnd()) {
            if (m_index->stamp == FileStamp::fromStat(st))
                return R::failure(kGone);
            m_index.reset();
            continue;
        }
        const MboxIndex::Span s = m_index->spans[*it];
        auto bytes = readAt(fd.get(), s.offset, s.length);
        // What was read must still be that message: a file rewritten within the
        // timestamp's resolution would otherwise give another one.
        if (bytes && mboxKeyMatches(*bytes, *it))
            return R(Located{std::move(*bytes), s});
        m_index.reset();
    }
    return R::failure(QStringLiteral("the Inbox changed while the item was read"));
}

bool MboxLocator::mboxKeyMatches(const QByteArray &bytes, int i) const
{
    const QByteArray &key = m_index->keys[size_t(i)];
    const MessageIdentity id = identityOf(bytes);
    if (key.startsWith("twin\x1f"))
        return key.contains('\x1f' + id.headerDigest);
    return key == mboxKey(id);
}

} // namespace sonavell::openstore
