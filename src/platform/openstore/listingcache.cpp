#include "platform/openstore/listingcache.h"

#include "common/version.h"
#include "platform/filestamp.h"
#include "platform/openstore/storefiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace sonavell::openstore {

namespace {

constexpr char kMagic[8] = {'S', 'N', 'V', 'L', 'L', 'I', 'S', 'T'};
constexpr quint32 kFormatVersion = 2;
// Bigger than any listing: a file past it is not read in.
constexpr qint64 kMaxFile = qint64(512) << 20;
constexpr int kDigestSize = 4;

// Everything is kept at fixed width, little-endian.
class Writer
{
public:
    void u8(quint8 v) { m_out.append(char(v)); }
    void u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_out.append(char((v >> (8 * i)) & 0xff));
    }
    void u64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            m_out.append(char((v >> (8 * i)) & 0xff));
    }
    void bytes(QByteArrayView b)
    {
        u32(quint32(b.size()));
        m_out.append(b);
    }
    void text(const QString &s) { bytes(s.toUtf8()); }
    QByteArray &out() { return m_out; }

private:
    QByteArray m_out;
};

// Every read is checked against what is left; the first that overruns spoils the rest.
class Reader
{
public:
    explicit Reader(QByteArrayView in) : m_in(in) {}
    bool ok() const { return m_ok; }
    qsizetype left() const { return m_in.size() - m_pos; }
    quint8 u8() { return take(1) ? quint8(m_in[m_pos - 1]) : 0; }
    quint32 u32()
    {
        if (!take(4))
            return 0;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(quint8(m_in[m_pos - 4 + i])) << (8 * i);
        return v;
    }
    quint64 u64()
    {
        if (!take(8))
            return 0;
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v |= quint64(quint8(m_in[m_pos - 8 + i])) << (8 * i);
        return v;
    }
    QByteArrayView bytes()
    {
        const quint32 n = u32();
        if (!m_ok || qsizetype(n) > left()) {
            m_ok = false;
            return {};
        }
        m_pos += n;
        return m_in.sliced(m_pos - n, n);
    }
    QString text() { return QString::fromUtf8(bytes()); }
    // A count of things each at least minSize long: never more than the bytes left can hold.
    quint32 count(int minSize)
    {
        const quint32 n = u32();
        if (qint64(n) * minSize > left())
            m_ok = false;
        return m_ok ? n : 0;
    }
    void fail() { m_ok = false; }

private:
    bool take(qsizetype n)
    {
        if (!m_ok || left() < n) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }
    QByteArrayView m_in;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

enum Tag : quint8 { Invalid, Text, Bool, Int, LongLong, DateTime };

// False for a value the cache cannot hold: the item is then read from the store every time.
bool writeValue(Writer &w, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        w.u8(Invalid);
        return true;
    case QMetaType::QString:
        w.u8(Text);
        w.text(v.toString());
        return true;
    case QMetaType::Bool:
        w.u8(Bool);
        w.u8(v.toBool());
        return true;
    case QMetaType::Int:
        w.u8(Int);
        w.u32(quint32(v.toInt()));
        return true;
    case QMetaType::LongLong:
        w.u8(LongLong);
        w.u64(quint64(v.toLongLong()));
        return true;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        w.u8(DateTime);
        w.u8(t.isValid());
        w.u64(quint64(t.isValid() ? t.toMSecsSinceEpoch() : 0));
        w.u8(quint8(t.timeSpec()));
        w.u32(quint32(t.isValid() ? t.offsetFromUtc() : 0));
        w.bytes(t.timeSpec() == Qt::TimeZone ? t.timeZone().id() : QByteArray());
        return true;
    }
    default:
        return false;
    }
}

QVariant readValue(Reader &r)
{
    switch (r.u8()) {
    case Invalid:
        return {};
    case Text:
        return r.text();
    case Bool:
        return r.u8() != 0;
    case Int:
        return int(r.u32());
    case LongLong:
        return qlonglong(r.u64());
    case DateTime: {
        const bool valid = r.u8() != 0;
        const qint64 ms = qint64(r.u64());
        const quint8 timeSpec = r.u8();
        const int offset = int(r.u32());
        const QByteArray zone = r.bytes().toByteArray();
        if (!valid)
            return QDateTime();
        switch (timeSpec) {
        case Qt::LocalTime:
            return QDateTime::fromMSecsSinceEpoch(ms);
        case Qt::UTC:
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        case Qt::OffsetFromUTC:
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
        case Qt::TimeZone: {
            const QTimeZone tz(zone);
            if (!tz.isValid())
                break;
            return QDateTime::fromMSecsSinceEpoch(ms, tz);
        }
        default:
            break;
        }
        r.fail();
        return {};
    }
    default:
        r.fail();
        return {};
    }
}

bool writeRecord(Writer &w, const ListedRecord &record)
{
    w.u8(quint8(record.kind));
    w.text(record.entryId);
    w.text(record.text);
    w.u32(quint32(record.properties.size()));
    for (const auto &[name, value] : record.properties) {
        w.text(name);
        if (!writeValue(w, value))
            return false;
    }
    return true;
}

// The few property names of the listings, each made once per thread, not once per item.
class Names
{
public:
    QString operator()(QByteArrayView utf8)
    {
        for (const auto &[bytes, name] : m_names) {
            if (bytes == utf8)
                return name;
        }
        if (m_names.size() >= 64)
            return QString::fromUtf8(utf8);
        m_names.emplace_back(utf8.toByteArray(), QString::fromUtf8(utf8));
        return m_names.back().second;
    }

private:
    std::vector<std::pair<QByteArray, QString>> m_names;
};

std::optional<ListedRecord> readRecord(Reader &r)
{
    ListedRecord record;
    const quint8 kind = r.u8();
    if (kind > quint8(ItemKind::MeetingRequest))
        r.fail();
    record.kind = ItemKind(kind);
    record.entryId = r.text();
    record.text = r.text();
    const quint32 count = r.count(5);
    record.properties.reserve(count);
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        thread_local Names names;
        QString name = names(r.bytes());
        QVariant value = readValue(r);
        record.properties.append({std::move(name), std::move(value)});
    }
    if (!r.ok())
        return std::nullopt;
    return record;
}

} // namespace

QByteArray listingChecksum(QByteArrayView body)
{
    // Finds damage, not forgery (whoever can write the cache can write any checksum), and is
    // read at every start: a CRC, many times quicker than a cryptographic digest.
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(body.data()),
                              size_t(body.size()));
    QByteArray out(kDigestSize, Qt::Uninitialized);
    for (int i = 0; i < kDigestSize; ++i)
        out[i] = char((crc >> (8 * i)) & 0xff);
    return out;
}

QByteArray encodeRecord(const ListedRecord &record)
{
    Writer one;
    return writeRecord(one, record) ? one.out() : QByteArray();
}

std::optional<ListedRecord> decodeRecord(QByteArrayView bytes)
{
    Reader r(bytes);
    auto record = readRecord(r);
    if (!record || r.left() != 0)
        return std::nullopt;
    return record;
}

QByteArray encodeRecords(const QByteArray &sourceKey, const std::vector<QByteArray> &keys,
                         const std::vector<QByteArrayView> &records, const QByteArray &identity)
{
    Writer body;
    qsizetype size = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        size += keys[i].size() + records[i].size() + 8;
    body.out().reserve(size + sourceKey.size() + 8);
    body.bytes(sourceKey);
    quint32 count = 0;
    for (const QByteArray &key : keys)
        count += !key.isEmpty();
    body.u32(count);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].isEmpty())
            continue;
        body.bytes(keys[i]);
        body.bytes(records[i]);
    }
    Writer head;
    head.out().append(kMagic, sizeof kMagic);
    head.u32(kFormatVersion);
    head.text(ProgramVersion());
    head.bytes(identity);
    head.u64(quint64(body.out().size()));
    head.out().append(listingChecksum(body.out()));
    return head.out() + body.out();
}

std::optional<CachedListing> decodeListing(const QByteArray &file, const QByteArray &identity)
{
    if (file.size() < qsizetype(sizeof kMagic) ||
        std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const QByteArrayView whole(file);
    Reader head(whole.sliced(sizeof kMagic));
    if (head.u32() != kFormatVersion || head.text() != ProgramVersion() || head.bytes() != identity)
        return std::nullopt;
    const quint64 length = head.u64();
    if (!head.ok() || head.left() < kDigestSize || length != quint64(head.left() - kDigestSize))
        return std::nullopt;
    const QByteArrayView rest = whole.last(head.left());
    const QByteArrayView body = rest.sliced(kDigestSize);
    if (rest.first(kDigestSize) != listingChecksum(body))
        return std::nullopt;
    Reader r(body);
    CachedListing listing;
    listing.sourceKey = r.bytes().toByteArray();
    const quint32 count = r.count(8);
    listing.keys.reserve(count);
    listing.spans.reserve(count);
    const qsizetype bodyAt = file.size() - body.size();
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        listing.keys.append(r.bytes().toByteArray());
        const QByteArrayView record = r.bytes();
        listing.spans.append({bodyAt + (record.data() - body.data()), record.size()});
    }
    if (!r.ok() || r.left() != 0)
        return std::nullopt;
    listing.file = file;
    return listing;
}

ListingCache::ListingCache(QString folder) : m_folder(std::move(folder)) {}

ListingCache::~ListingCache()
{
    (void)wait();
}

QString ListingCache::fileFor(const QByteArray &identity) const
{
    const QByteArray name =
        QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(40);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".listing");
}

std::optional<CachedListing> ListingCache::load(const QByteArray &identity) const
{
    // Only a regular file of the user's, no longer than a listing can be: a FIFO or a device
    // in its place neither stops the start nor fills the memory, and a file another user put
    // there is not believed.
    const Fd fd(fileFor(identity));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        st.st_size > kMaxFile)
        return std::nullopt;
    const auto bytes = readAt(fd.get(), 0, st.st_size);
    if (!bytes)
        return std::nullopt;
    return decodeListing(*bytes, identity);
}

std::shared_ptr<ListingCache> UserListingCache(const UserFolders &user)
{
    if (!QDir::isAbsolutePath(user.cacheHome))
        return nullptr;
    return std::make_shared<ListingCache>(user.listingCache());
}

void ListingCache::stage(const QByteArray &identity, Make make)
{
    const std::lock_guard lock(m_mutex);
    m_staged[identity] = std::move(make);
}

namespace {

// The user's own data: a folder only they can enter, and not one another user made (or put a
// link at) for them to write into.
Status makeOwnFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return Status::failure(QStringLiteral("the folder %1 cannot be made").arg(folder));
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return Status::failure(QStringLiteral("the folder %1 is not the user's own").arg(folder));
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return Status::failure(QStringLiteral("the folder %1 cannot be kept private: %2")
                                   .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    return Status::success();
}

// Written beside it and renamed over it, so that a reader sees the old file or the new. Unlike
// QSaveFile, a link in its place is replaced, never followed to a file elsewhere.
Status replaceFile(const QString &folder, const QString &path, const QByteArray &bytes)
{
    QTemporaryFile part(folder + QStringLiteral("/.XXXXXX.part")); // 0600, made anew
    const auto failed = [&](const QString &reason) {
        return Status::failure(QStringLiteral("%1 cannot be written: %2").arg(path, reason));
    };
    if (!part.open())
        return failed(part.errorString());
    if (part.write(bytes) != bytes.size() || !part.flush() || ::fdatasync(part.handle()) != 0)
        return failed(part.errorString());
    if (::rename(QFile::encodeName(part.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    part.setAutoRemove(false); // it is the file now
    return Status::success();
}

} // namespace

Status ListingCache::writeStaged()
{
    std::map<QByteArray, Make> staged;
    {
        const std::lock_guard lock(m_mutex);
        staged.swap(m_staged);
    }
    Status result = Status::success();
    bool folderMade = false;
    for (const auto &[identity, make] : staged) {
        const std::optional<QByteArray> bytes = make();
        if (!bytes)
            continue;
        if (!folderMade) {
            if (Status made = makeOwnFolder(m_folder); !made)
                return made;
            folderMade = true;
        }
        if (Status written = replaceFile(m_folder, fileFor(identity), *bytes); !written && result)
            result = std::move(written);
    }
    return result;
}

void ListingCache::save()
{
    (void)wait();
    m_writer = std::thread([this] {
        Status written = writeStaged();
        const std::lock_guard lock(m_mutex);
        m_written = std::move(written);
    });
}

Status ListingCache::wait()
{
    if (m_writer.joinable())
        m_writer.join();
    const std::lock_guard lock(m_mutex);
    return m_written;
}

CachedRecords::CachedRecords(CachedListing listing)
    : m_listing(std::make_shared<const CachedListing>(std::move(listing)))
{
    m_byKey.reserve(m_listing->keys.size());
    for (qsizetype i = 0; i < m_listing->keys.size(); ++i) {
        if (m_listing->spans[i].second > 0)
            m_byKey.insert(m_listing->keys[i], i);
    }
}

const CachedListing &CachedRecords::listing() const
{
    static const CachedListing none;
    return m_listing ? *m_listing : none;
}

std::optional<CachedRecord>
CachedRecords::find(const QByteArray &key, const std::function<bool(const QString &)> &fits) const
{
    if (!m_listing)
        return std::nullopt;
    const auto it = m_byKey.constFind(key);
    if (it == m_byKey.constEnd())
        return std::nullopt;
    // Read here, on the listing's threads, not all at once when the cache is loaded.
    auto record = decodeRecord(m_listing->record(*it));
    // A checksum proves the file undamaged, not that its records are of this store.
    if (!record || !fits(record->entryId))
        return std::nullopt;
    return CachedRecord{m_listing.get(), *it, std::move(*record)};
}

namespace {

constexpr qint64 kBlock = 4096;

struct ContentKey
{
    FileStamp stamp;
    QByteArray head, tail;
};

QByteArray blockDigest(int fd, qint64 offset, qint64 length)
{
    auto bytes = readAt(fd, offset, length);
    return bytes ? QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256) : QByteArray();
}

// The digests of the first and last blocks of the file's first size bytes.
std::optional<ContentKey> contentKeyAt(const Fd &fd, const FileStamp &stamp, qint64 size)
{
    ContentKey key{
        stamp, blockDigest(fd.get(), 0, std::min(size, kBlock)),
        blockDigest(fd.get(), std::max<qint64>(0, size - kBlock), std::min(size, kBlock))};
    if (key.head.isEmpty() || key.tail.isEmpty())
        return std::nullopt;
    return key;
}

QByteArray encodeContentKey(const ContentKey &key)
{
    Writer w;
    w.u64(quint64(key.stamp.size));
    w.u64(quint64(key.stamp.mtimeNs));
    w.u64(key.stamp.inode);
    w.bytes(key.head);
    w.bytes(key.tail);
    return w.out();
}

std::optional<ContentKey> decodeContentKey(QByteArrayView bytes)
{
    Reader r(bytes);
    ContentKey key;
    key.stamp.size = qint64(r.u64());
    key.stamp.mtimeNs = qint64(r.u64());
    key.stamp.inode = r.u64();
    key.head = r.bytes().toByteArray();
    key.tail = r.bytes().toByteArray();
    if (!r.ok() || r.left() != 0 || key.stamp.size < 0)
        return std::nullopt;
    return key;
}

} // namespace

QByteArray fileContentKey(const QByteArray &nativePath)
{
    const Fd fd(QFile::decodeName(nativePath));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
        return {};
    const FileStamp stamp = FileStamp::fromStat(st);
    const auto key = contentKeyAt(fd, stamp, stamp.size);
    return key ? encodeContentKey(*key) : QByteArray();
}

bool fileOnlyGrew(const QByteArray &nativePath, const QByteArray &oldKey)
{
    const auto old = decodeContentKey(oldKey);
    const Fd fd(QFile::decodeName(nativePath));
    struct stat st;
    if (!old || !fd.ok() || ::fstat(fd.get(), &st) != 0)
        return false;
    const FileStamp stamp = FileStamp::fromStat(st);
    // At the same size a new stamp means a rewrite in place (a status line flipped, a subject
    // edited to the same length), which the first and last blocks cannot rule out.
    if (stamp.inode != old->stamp.inode || stamp.size <= old->stamp.size)
        return false;
    const auto now = contentKeyAt(fd, stamp, old->stamp.size);
    return now && now->head == old->head && now->tail == old->tail;
}

namespace {

// What the listing reads of a body is whether it opens with markup: the cache keeps only its
// start. A body whose start is all spaces is not kept.
constexpr qsizetype kBodyLead = 16;
constexpr qsizetype kMaxLeadingSpaces = 4096;

std::optional<QVariant> keptValue(const QString &name, const QVariant &value)
{
    if (name != QLatin1String("Body") || value.typeId() != QMetaType::QString)
        return value;
    const QString body = value.toString();
    qsizetype spaces = 0;
    while (spaces < body.size() && body[spaces] == QLatin1Char(' '))
        ++spaces;
    if (spaces > kMaxLeadingSpaces)
        return std::nullopt;
    return QVariant(body.left(spaces + kBodyLead));
}

using Slots = ListingRecorder::Slots;

bool storable(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

// What an item was asked, kept in the item until it goes: one lock an item, not one a field.
class Kept
{
public:
    // index: the origin's record this one is, or -1 for one read afresh.
    Kept(std::shared_ptr<Slots> slots, int position, ListedRecord record, QByteArray key,
         qsizetype index = -1)
        : m_slots(std::move(slots)), m_position(position), m_record(std::move(record)),
          m_key(std::move(key)), m_index(index)
    {
    }
    // Kept as the bytes the cache file holds: one small block an item, not one a field, stays
    // in the listing thread's memory until it is written. A record replayed as it was is not
    // made again.
    ~Kept()
    {
        if (m_index >= 0)
            m_slots->put(m_position, std::move(m_key), QByteArray(), m_index);
        else
            m_slots->put(m_position, std::move(m_key),
                         m_record ? encodeRecord(*m_record) : QByteArray());
    }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

    const std::optional<ListedRecord> &record() const { return m_record; }
    void keep(const QString &name, const QVariant &value)
    {
        if (!m_record)
            return;
        const auto kept = keptValue(name, value);
        m_index = -1; // no longer the origin's
        if (!kept || !storable(*kept)) {
            m_record.reset(); // not cacheable: read from the store next time
            return;
        }
        for (const auto &[n, v] : m_record->properties) {
            if (n == name)
                return;
        }
        m_record->properties.append({name, *kept});
    }

private:
    std::shared_ptr<Slots> m_slots;
    int m_position;
    std::optional<ListedRecord> m_record;
    QByteArray m_key;
    qsizetype m_index;
};

// A freshly read item: answers as it does and keeps what was asked.
class RecordingItem : public StoreItem
{
public:
    RecordingItem(StoreItemPtr item, std::shared_ptr<Slots> slots, int position, QByteArray key)
        : m_item(std::move(item)),
          m_kept(std::move(slots), position,
                 ListedRecord{m_item->kind(), m_item->entryId(), m_item->defaultText(), {}},
                 std::move(key))
    {
    }
    ItemKind kind() const override { return m_item->kind(); }
    QString entryId() const override { return m_item->entryId(); }
    QString defaultText() const override { return m_item->defaultText(); }
    QVariant property(const QString &name) const override
    {
        QVariant value = m_item->property(name);
        m_kept.keep(name, value);
        return value;
    }

private:
    StoreItemPtr m_item;
    mutable Kept m_kept;
};

// An item told from the cache: what the last listing read of it. Anything else is read from
// the store, once, and kept for the next listing.
class ReplayedItem : public StoreItem
{
public:
    ReplayedItem(CachedRecord found, std::function<Result<StoreItemPtr>()> read,
                 std::shared_ptr<Slots> slots, int position, QByteArray key)
        : m_kept(std::move(slots), position, std::move(found.record), std::move(key), found.index),
          m_read(std::move(read))
    {
    }
    ItemKind kind() const override { return m_kind; }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return m_text; }
    QVariant property(const QString &name) const override
    {
        if (const auto &record = m_kept.record()) {
            for (const auto &[n, v] : record->properties) {
                if (n == name)
                    return v;
            }
        }
        if (!m_item) {
            auto read = m_read();
            if (!read)
                return {};
            m_item = std::move(*read);
        }
        QVariant value = m_item->property(name);
        m_kept.keep(name, value);
        return value;
    }

private:
    mutable Kept m_kept;
    // Kept apart: a field the cache cannot hold drops the record, not what the item says.
    ItemKind m_kind = m_kept.record()->kind;
    QString m_id = m_kept.record()->entryId;
    QString m_text = m_kept.record()->text;
    std::function<Result<StoreItemPtr>()> m_read;
    mutable StoreItemPtr m_item;
};

} // namespace

void ListingRecorder::Slots::put(int position, QByteArray key, QByteArray record, qsizetype index)
{
    if (position < 0 || size_t(position) >= records.size())
        return;
    const std::lock_guard lock(stripes[size_t(position) % stripes.size()]);
    if (!key.isEmpty())
        keys[size_t(position)] = std::move(key);
    records[size_t(position)] = std::move(record);
    kept[size_t(position)] = index;
    read.store(true, std::memory_order_relaxed);
}

std::optional<QByteArray> ListingRecorder::Slots::encode(const QByteArray &sourceKey,
                                                         const QByteArray &identity) const
{
    if (!read.load(std::memory_order_relaxed))
        return std::nullopt;
    std::vector<QByteArrayView> bytes;
    bytes.reserve(records.size());
    // What the file holds already needs no writing: nothing changed, nothing was added.
    bool same =
        origin && origin->sourceKey == sourceKey && size_t(origin->keys.size()) == keys.size();
    for (size_t i = 0; i < records.size(); ++i) {
        const bool asKept = kept[i] >= 0;
        bytes.push_back(asKept ? origin->record(kept[i]) : QByteArrayView(records[i]));
        if (same) {
            const auto at = qsizetype(i);
            same = keys[i] == origin->keys[at] &&
                   (asKept ? kept[i] == at : records[i].isEmpty() && origin->spans[at].second == 0);
        }
    }
    if (same)
        return std::nullopt;
    return encodeRecords(sourceKey, keys, bytes, identity);
}

ListingRecorder::ListingRecorder(std::shared_ptr<ListingCache> cache, QByteArray identity,
                                 QByteArray sourceKey, QList<QByteArray> keys,
                                 const CachedRecords &origin)
    : m_cache(std::move(cache)), m_identity(std::move(identity)), m_sourceKey(std::move(sourceKey)),
      m_slots(std::make_shared<Slots>())
{
    m_slots->records.resize(size_t(keys.size()));
    m_slots->kept.assign(size_t(keys.size()), -1);
    m_slots->keys.assign(keys.begin(), keys.end());
    m_slots->origin = origin.shared();
}

ListingRecorder::~ListingRecorder()
{
    if (!m_cache)
        return;
    // Put together on the writing thread: the listing's thread only hands it over.
    m_cache->stage(m_identity, [slots = m_slots, sourceKey = m_sourceKey, identity = m_identity] {
        // Items still alive may put theirs meanwhile.
        for (auto &stripe : slots->stripes)
            stripe.lock();
        std::optional<QByteArray> file = slots->encode(sourceKey, identity);
        for (auto &stripe : slots->stripes)
            stripe.unlock();
        return file;
    });
}

bool ListingRecorder::has(int position) const
{
    return m_cache && position >= 0 && size_t(position) < m_slots->records.size();
}

StoreItemPtr ListingRecorder::record(int position, StoreItemPtr item, QByteArray key)
{
    if (!has(position))
        return item;
    return std::make_unique<RecordingItem>(std::move(item), m_slots, position, std::move(key));
}

StoreItemPtr ListingRecorder::replay(int position, CachedRecord found,
                                     std::function<Result<StoreItemPtr>()> read, QByteArray key)
{
    // Without a cache to keep it for, the item is told all the same.
    if (!has(position))
        return std::make_unique<ReplayedItem>(std::move(found), std::move(read),
                                              std::make_shared<Slots>(), -1, QByteArray());
    // Only a record of the listing this one started from is kept by its position there.
    if (found.listing != m_slots->origin.get())
        found.index = -1;
    return std::make_unique<ReplayedItem>(std::move(found), std::move(read), m_slots, position,
                                          std::move(key));
}

} // namespace sonavell::openstore
