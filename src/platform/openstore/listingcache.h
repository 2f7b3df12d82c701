#pragma once

#include "common/programfolder.h"
#include "common/result.h"
#include "platform/mailstore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace sonavell::openstore {

// What the listing read of one item: kept so that the next start need not parse it again while
// its file is unchanged.
struct ListedRecord
{
    ItemKind kind = ItemKind::Mail;
    QString entryId;
    QString text;
    QList<std::pair<QString, QVariant>> properties;
};

// One source's listing (a Maildir, an mbox file, a folder of calendar or contact files) as its
// cache file holds it: what proves the source unchanged and, per item, its key and its record,
// left encoded (encodeRecord()) until it is asked for.
struct CachedListing
{
    QByteArray sourceKey;
    QList<QByteArray> keys;
    QByteArray file;                              // what the records are in
    QList<std::pair<qsizetype, qsizetype>> spans; // one per key: offset and length; length 0: none

    QByteArrayView record(qsizetype index) const
    {
        const auto [offset, length] = spans[index];
        return QByteArrayView(file).sliced(offset, length);
    }
};

// What the cache file holds after its header to prove its body undamaged.
QByteArray listingChecksum(QByteArrayView body);
// The cache file's bytes for keys and records already encoded (encodeRecord()); a position
// whose key is empty is left out, one whose record is empty has none.
QByteArray encodeRecords(const QByteArray &sourceKey, const std::vector<QByteArray> &keys,
                         const std::vector<QByteArrayView> &records, const QByteArray &identity);
// A record as the cache file holds it; empty when a value is of a type the file cannot hold.
QByteArray encodeRecord(const ListedRecord &record);
// The record encodeRecord() made, or nothing when the bytes are not one. The bytes are taken as
// hostile.
std::optional<ListedRecord> decodeRecord(QByteArrayView bytes);
// The listing in a cache file, or nothing when the file is of another format or program
// version, for another source, cut short or damaged. The bytes are taken as hostile; each
// record is read only when it is asked for (decodeRecord()).
std::optional<CachedListing> decodeListing(const QByteArray &file, const QByteArray &identity);

// The listings of the user's stores kept between runs in one folder, one file per source. Only
// what the tree shows is kept; details are always read from the store.
class ListingCache
{
public:
    // folder: where the files go (made when first written).
    explicit ListingCache(QString folder);
    // Waits for a write under way: a cache is never left half written.
    ~ListingCache();
    ListingCache(const ListingCache &) = delete;
    ListingCache &operator=(const ListingCache &) = delete;

    const QString &folder() const { return m_folder; }
    // The file that holds the listing of a source.
    QString fileFor(const QByteArray &identity) const;
    // The source's listing as last written, or nothing when there is none to trust.
    std::optional<CachedListing> load(const QByteArray &identity) const;
    // What make() gives: the file's bytes, or nothing when the file as it is holds.
    using Make = std::function<std::optional<QByteArray>()>;
    // Keeps a listing until the next save(), replacing one of the same source; make runs on the
    // writing thread.
    void stage(const QByteArray &identity, Make make);
    // Writes the staged listings on a thread of its own; the calling thread does not wait.
    void save();
    // Writes the staged listings now, each atomically; the reason of the first that failed.
    [[nodiscard]] Status writeStaged();
    // Waits for a save() under way; its outcome.
    [[nodiscard]] Status wait();

private:
    QString m_folder;
    std::mutex m_mutex;
    std::map<QByteArray, Make> m_staged;
    std::thread m_writer;
    Status m_written = Status::success();
};

// The cache in the user's cache folder (UserFolders::listingCache()); null when no cache
// folder is known.
std::shared_ptr<ListingCache> UserListingCache(const UserFolders &user);

// A record of a cached listing, read: its position in the listing and what it holds.
struct CachedRecord
{
    const CachedListing *listing = nullptr;
    qsizetype index = -1;
    ListedRecord record;
};

// A cached listing to answer from, its records found by key. Copies share the listing.
class CachedRecords
{
public:
    CachedRecords() = default;
    explicit CachedRecords(CachedListing listing);
    const CachedListing &listing() const;
    // Null when no listing was loaded.
    const std::shared_ptr<const CachedListing> &shared() const { return m_listing; }
    // The record kept under key, read; nothing when there is none, it cannot be read, or its
    // entry ID does not fit the item at its place.
    std::optional<CachedRecord> find(const QByteArray &key,
                                     const std::function<bool(const QString &)> &fits) const;

private:
    std::shared_ptr<const CachedListing> m_listing;
    QHash<QByteArray, qsizetype> m_byKey;
};

// Turns the items one listing gives into records for the cache, and records of the cache into
// items. Items may be read on several threads, each position on one.
class ListingRecorder
{
public:
    // cache may be null: nothing is recorded. keys: one per position of the listing, those not
    // yet known empty (given when the item is read); a position without a key is not kept.
    // origin: the cached listing the records replayed come from.
    ListingRecorder(std::shared_ptr<ListingCache> cache, QByteArray identity, QByteArray sourceKey,
                    QList<QByteArray> keys, const CachedRecords &origin = {});
    // Stages what the listing read, unless that is what the cache holds already.
    ~ListingRecorder();
    ListingRecorder(const ListingRecorder &) = delete;
    ListingRecorder &operator=(const ListingRecorder &) = delete;

    bool active() const { return m_cache != nullptr; }
    // An item just read from the store at position (0-based): what is read of it is kept.
    StoreItemPtr record(int position, StoreItemPtr item, QByteArray key = {});
    // An item that answers from a record; asked for what the record lacks, it reads the store
    // through read.
    StoreItemPtr replay(int position, CachedRecord found,
                        std::function<Result<StoreItemPtr>()> read, QByteArray key = {});

    // What each position's item was asked, put there when the item goes; positions are
    // spread over several locks, so threads listing side by side seldom wait for each other.
    struct Slots
    {
        std::array<std::mutex, 16> stripes;
        std::vector<QByteArray> keys;
        std::vector<QByteArray> records; // encoded; empty: none, or the origin's
        std::vector<qsizetype> kept;     // the origin's record a position holds as it was, or -1
        std::shared_ptr<const CachedListing> origin;
        std::atomic<bool> read{false}; // an item was read through it

        // A record read afresh (empty: none), or origin's record at index, as it was.
        void put(int position, QByteArray key, QByteArray record, qsizetype index = -1);
        // The file's bytes; nothing when they would be the origin's, or when nothing was read
        // (a folder opened and not listed leaves the cache as it is).
        std::optional<QByteArray> encode(const QByteArray &sourceKey,
                                         const QByteArray &identity) const;
    };

private:
    bool has(int position) const;

    std::shared_ptr<ListingCache> m_cache;
    QByteArray m_identity;
    QByteArray m_sourceKey;
    std::shared_ptr<Slots> m_slots;
};

// What proves a file that may be rewritten in place unchanged: its stamp and a digest of its
// first and last blocks.
QByteArray fileContentKey(const QByteArray &nativePath);
// Whether the file grew in the same inode and still starts with all that it held when its key
// was made; a file of the same size is either as it was (the same key) or rewritten.
bool fileOnlyGrew(const QByteArray &nativePath, const QByteArray &oldKey);

} // namespace sonavell::openstore
