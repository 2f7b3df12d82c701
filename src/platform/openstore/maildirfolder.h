#pragma once

#include "platform/filestamp.h"
#include "platform/mailstore.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/storefiles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sonavell::openstore {

// The part of a Maildir file name that stays when a mail program renames it for its flags.
QByteArray maildirUniquePart(const QByteArray &name);

// The message at root/relative ("cur/name" or "new/name"), its ID made from its unique name;
// marks, when given, instead of those of its name.
Result<StoreItemPtr> readMaildirMessage(DefaultFolder which, const QString &root,
                                        const QByteArray &relative,
                                        const MailMarks *marks = nullptr,
                                        FileStamp *stamp = nullptr);

// Where each message of a Maildir is now. A mail program renames files when it sets flags and
// moves them from new/ to cur/; the unique part of the name stays.
class MaildirLocator
{
public:
    MaildirLocator(DefaultFolder which, QString root) : m_which(which), m_root(std::move(root)) {}

    Result<StoreItemPtr> item(const QByteArray &unique, const MailMarks *marks = nullptr);

private:
    std::optional<QByteArray> scanFor(const QByteArray &unique) const;
    void rebuild();

    DefaultFolder m_which;
    QString m_root;
    bool m_built = false;
    FileStamp m_cur, m_new;
    QHash<QByteArray, QByteArray> m_paths; // unique part -> "cur/name"
};

// The Maildir at root as it was when listed; a message that cannot be read goes to the skip log.
// With a cache, a message whose file keeps its name, size and modification time is told from
// the cache without opening the file.
class MaildirFolder : public MailFolder
{
public:
    MaildirFolder(DefaultFolder which, const QString &root, std::shared_ptr<SkipLog> skipped,
                  std::shared_ptr<ListingCache> cache = {});
    // Only the given files ("cur/name"), in this order, each with its marks; with a cache, a
    // message whose file and marks are as they were is told from the cache.
    MaildirFolder(DefaultFolder which, const QString &root, std::shared_ptr<SkipLog> skipped,
                  QList<QByteArray> files, QList<MailMarks> marks,
                  std::shared_ptr<ListingCache> cache = {});
    // The files of the Maildir at root ("cur/name", "new/name"), in delivery order.
    static QList<QByteArray> listFiles(const QString &root);
    ~MaildirFolder() override;
    MaildirFolder(const MaildirFolder &) = delete;
    MaildirFolder &operator=(const MaildirFolder &) = delete;
    int count() const override { return static_cast<int>(m_files.size()); }
    bool concurrentReads() const override { return true; }
    Result<StoreItemPtr> item(int position) const override;

private:
    // The stamp of a file ("cur/name") to key it in the cache.
    FileStamp stampOf(const QByteArray &relative) const;
    // What keys the message at a position (0-based) in the cache, given its file's stamp.
    QByteArray keyOf(int position, const FileStamp &stamp) const;
    // Opens the folders for the stamps and starts recording; the cache is loaded already.
    void record(std::shared_ptr<ListingCache> cache, const QByteArray &identity);

    DefaultFolder m_which;
    QString m_root;
    std::shared_ptr<SkipLog> m_skipped;
    QList<QByteArray> m_files; // "cur/name"
    QList<MailMarks> m_marks;  // empty, or one per file
    CachedRecords m_cached;
    std::unique_ptr<ListingRecorder> m_recorder; // null: no cache
    // cur/ and new/, opened once: each file's stamp is asked by its name alone.
    int m_cur = -1;
    int m_new = -1;
};

} // namespace sonavell::openstore
