#pragma once

#include "platform/filestamp.h"
#include "platform/mailstore.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/storefiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace sonavell::openstore {

struct MessageIdentity
{
    QByteArray messageId;
    QByteArray headerDigest; // of the headers that stay as they are
    // Thunderbird's flags, which it rewrites in place: 0x8 marks a message deleted but not yet
    // compacted away.
    std::optional<quint32> mozillaStatus;
};

// How much of a header block makes a message's identity: a line that begins past it is not read.
constexpr qsizetype kIdentityHeaderCap = 1 << 20;

// Reads the identity from a message's header block (up to the first empty line, and as far as
// kIdentityHeaderCap): the listing, which keeps only that much, and the read of the whole
// message must see the same bytes.
MessageIdentity identityOf(QByteArrayView message);

struct MboxIndex
{
    struct Span
    {
        qint64 offset; // the message, after its "From " line
        qint64 length;
        qint64 from; // the "From " line
    };
    FileStamp stamp;
    QList<Span> spans;
    std::vector<QByteArray> keys;
    QStringList ids;
    QHash<QString, int> byId;
    QList<MessageIdentity> identities;
    // One per span when another record decides the marks; empty, or nothing for a span, when
    // the message's headers do.
    QList<std::optional<MailMarks>> marks;
    // Written as mboxrd: every line of ">"s and "From " got one ">" more.
    bool quotedFromLines = false;

    // Keeps only the spans for which keep(i) is true, in order, the IDs still naming them.
    template <typename Keep> void retain(Keep keep)
    {
        MboxIndex kept;
        kept.stamp = stamp;
        kept.quotedFromLines = quotedFromLines;
        for (int i = 0; i < spans.size(); ++i) {
            if (!keep(i))
                continue;
            kept.spans.append(spans[i]);
            kept.keys.push_back(keys[size_t(i)]);
            kept.ids.append(ids[i]);
            kept.byId.insert(ids[i], kept.spans.size() - 1);
            kept.identities.append(identities[i]);
            if (!marks.isEmpty())
                kept.marks.append(marks[i]);
        }
        *this = std::move(kept);
    }
};

// The messages of an mbox file: a line that starts with "From " begins the next one.
Result<MboxIndex> indexMbox(DefaultFolder which, const QString &path);

// The message of an mbox as its bytes, read as a mail; marks, when given, instead of its
// status headers.
Result<StoreItemPtr> mboxItem(QByteArray bytes, const QString &id, const MailMarks *marks = nullptr,
                              bool quotedFromLines = false);

// The mbox as it was when the folder was listed; the file is read, never mapped, so a mail
// program that expunges it meanwhile costs a failed item, not the program.
class MboxFolder : public MailFolder
{
public:
    MboxFolder(MboxIndex index, const QString &path) : m_index(std::move(index)), m_fd(path) {}
    // Each message told from cached when its span and ID are there, and recorded.
    // fileMarksProven: records of messages whose marks their own headers give may be used.
    MboxFolder(MboxIndex index, const QString &path, CachedRecords cached,
               std::unique_ptr<ListingRecorder> recorder, QList<QByteArray> keys,
               bool fileMarksProven = true)
        : m_index(std::move(index)), m_fd(path), m_path(path), m_cached(std::move(cached)),
          m_recorder(std::move(recorder)), m_keys(std::move(keys)),
          m_fileMarksProven(fileMarksProven)
    {
    }
    int count() const override { return static_cast<int>(m_index.spans.size()); }
    bool concurrentReads() const override { return true; }
    Result<StoreItemPtr> item(int position) const override;

private:
    MboxIndex m_index;
    Fd m_fd;
    QString m_path;
    CachedRecords m_cached;
    std::unique_ptr<ListingRecorder> m_recorder; // null: no cache
    QList<QByteArray> m_keys;                    // one per span, with a cache
    bool m_fileMarksProven = true;
};

// The mbox file at path listed as an MboxFolder; a file with content but no message fails.
// With a cache, an unchanged file is not read at all, and one that only grew has only its new
// messages parsed.
Result<std::shared_ptr<MailFolder>> openMboxFolder(DefaultFolder which, const QString &path,
                                                   std::shared_ptr<ListingCache> cache = {});

// An mbox whose marks a mail program's own records decide, listed through the cache: while the
// file is as it was, its index (spans, IDs, the Message-ID and status each message carries)
// comes from the cache and the file is not read; else the file is indexed again and the
// records of what it held before are kept for the messages still there.
struct CachedMbox
{
    MboxIndex index; // no mbox keys when it came from the cache
    CachedRecords records;
    QByteArray identity;     // of the cache file
    QByteArray sourceKey;    // empty: no cache
    QByteArray companionKey; // of the file that decides what is listed; empty: none
    // Listed as last time, the mbox and its companion unchanged: the index holds only the
    // listed messages, with their marks, and needs no judging again.
    bool listedAsBefore = false;
    // The records' part of the file is as it was or only grew, so a record whose marks came
    // from the message's own headers still holds.
    bool fileMarksProven = false;
};
// companion: the mail program's record of the mbox (its summary), or empty.
[[nodiscard]] Result<CachedMbox> indexMboxThroughCache(DefaultFolder which, const QString &path,
                                                       const std::shared_ptr<ListingCache> &cache,
                                                       const QByteArray &owner,
                                                       const QString &companion = {});
// The folder of such an index once the caller has kept the messages to list and set their marks;
// a message whose marks changed since it was cached is read again. sameNextTime: the listing
// may be taken as it is while the mbox and its companion stay unchanged (the caller had
// nothing to tell of it).
std::shared_ptr<MailFolder> cachedMboxFolder(CachedMbox listing, const QString &path,
                                             const std::shared_ptr<ListingCache> &cache,
                                             bool sameNextTime = false);

// Finds a message of an mbox by its ID in the file as it is now.
class MboxLocator
{
public:
    MboxLocator(DefaultFolder which, QString path) : m_which(which), m_path(std::move(path)) {}

    Result<StoreItemPtr> item(const QString &id);

    struct Located
    {
        QByteArray bytes;
        MboxIndex::Span span;
    };
    // The message's bytes and where they are now; the index it was found in is index().
    Result<Located> locate(const QString &id);
    const MboxIndex *index() const { return m_index ? &*m_index : nullptr; }

private:
    bool mboxKeyMatches(const QByteArray &bytes, int i) const;

    DefaultFolder m_which;
    QString m_path;
    std::optional<MboxIndex> m_index;
};

} // namespace sonavell::openstore
