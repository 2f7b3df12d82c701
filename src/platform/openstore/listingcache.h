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

// One source's listing (a Maildir, an mbox file, a folder of calendar or contact files): what
// proves the source unchanged, and per item its key and, where it was read, its record.
struct CachedListing
{
    QByteArray sourceKey;
    QList<QByteArray> keys;
    QList<std::optional<ListedRecord>> records; // one per key
};

// The cache file's bytes for a listing of the source named by identity.
QByteArray encodeListing(const CachedListing &listing, const QByteArray &identity);
// The same from keys and records already encoded (encodeRecord()); a position whose key is
// empty is left out, one whose record is empty has none.
QByteArray encodeRecords(const QByteArray &sourceKey, const std::vector<QByteArray> &keys,
                         const std::vector<QByteArray> &records, const QByteArray &identity);
// A record as the cache file holds it; empty when a value is of a type the file cannot hold.
QByteArray encodeRecord(const ListedRecord &record);
// The listing in a cache file, or nothing when the file is of another format or program
// version, for another source, cut short or damaged. The bytes are taken as hostile.
std::optional<CachedListing> decodeListing(QByteArrayView file, const QByteArray &identity);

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
    // Keeps a listing until the next save(), replacing one of the same source; make gives the
    // file's bytes on the writing thread.
    void stage(const QByteArray &identity, std::function<QByteArray()> make);
    // Writes the staged listings on a thread of its own; the calling thread does not wait.
    void save();
    // Writes the staged listings now, each atomically; the reason of the first that failed.
    [[nodiscard]] Status writeStaged();
    // Waits for a save() under way; its outcome.
    [[nodiscard]] Status wait();

private:
    QString m_folder;
    std::mutex m_mutex;
    std::map<QByteArray, std::function<QByteArray()>> m_staged;
    std::thread m_writer;
    Status m_written = Status::success();
};

// The cache in the user's cache folder (UserFolders::listingCache()); null when no cache
// folder is known.
std::shared_ptr<ListingCache> UserListingCache(const UserFolders &user);

// Turns the items one listing gives into records for the cache, and records of the cache into
// items. Items may be read on several threads, each position on one.
class ListingRecorder
{
public:
    // cache may be null: nothing is recorded. keys: one per position of the listing, those not
    // yet known empty (given when the item is read); a position without a key is not kept.
    ListingRecorder(std::shared_ptr<ListingCache> cache, QByteArray identity, QByteArray sourceKey,
                    QList<QByteArray> keys);
    // Stages what the listing read.
    ~ListingRecorder();
    ListingRecorder(const ListingRecorder &) = delete;
    ListingRecorder &operator=(const ListingRecorder &) = delete;

    bool active() const { return m_cache != nullptr; }
    // An item just read from the store at position (0-based): what is read of it is kept.
    StoreItemPtr record(int position, StoreItemPtr item, QByteArray key = {});
    // An item that answers from a record; asked for what the record lacks, it reads the store
    // through read.
    StoreItemPtr replay(int position, const ListedRecord &record,
                        std::function<Result<StoreItemPtr>()> read, QByteArray key = {});

    // What each position's item was asked, put there when the item goes; positions are
    // spread over several locks, so threads listing side by side seldom wait for each other.
    struct Slots
    {
        std::array<std::mutex, 16> stripes;
        std::vector<QByteArray> keys;
        std::vector<QByteArray> records; // encoded; empty: none

        void put(int position, QByteArray key, QByteArray record);
    };

private:
    bool has(int position) const;

    std::shared_ptr<ListingCache> m_cache;
    QByteArray m_identity;
    QByteArray m_sourceKey;
    std::shared_ptr<Slots> m_slots;
};

// A cached listing to answer from, its records found by key.
class CachedRecords
{
public:
    CachedRecords() = default;
    explicit CachedRecords(CachedListing listing);
    const CachedListing &listing() const { return m_listing; }
    // The record kept under key, or null.
    const ListedRecord *find(const QByteArray &key) const;

private:
    CachedListing m_listing;
    QHash<QByteArray, qsizetype> m_byKey;
};

// What proves a file that may be rewritten in place unchanged: its stamp and a digest of its
// first and last blocks.
QByteArray fileContentKey(const QByteArray &nativePath);
// Whether the file now starts with all that it held when its key was made, in the same inode:
// the file only grew, or is as it was.
bool fileOnlyGrew(const QByteArray &nativePath, const QByteArray &oldKey);

} // namespace sonavell::openstore
