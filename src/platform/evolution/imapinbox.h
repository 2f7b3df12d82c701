#pragma once

#include "common/programfolder.h"
#include "common/result.h"
#include "platform/mailstore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace sonavell {

namespace openstore {
class ListingCache;
class SkipLog;
} // namespace openstore

// The Inbox of an IMAP account as Evolution keeps it for offline use: its mail library's summary
// database (one row per message) and, for each message it downloaded, the message's file.
struct ImapSummaryRow
{
    QByteArray uid; // the IMAP UID
    quint32 flags = 0;
    QString subject; // decoded, as Evolution shows it
    QString from;
    QString to;
    qint64 sent = 0; // seconds since the epoch; 0: none
    qint64 size = 0;

    // Evolution's flags, as its mail library keeps them.
    static constexpr quint32 Deleted = 0x2;
    static constexpr quint32 Flagged = 0x8;
    static constexpr quint32 Seen = 0x10;
    static constexpr quint32 Junk = 0x80;
};

struct ImapSummary
{
    QByteArray uidValidity;       // the folder's; UIDs name messages only under it
    QList<ImapSummaryRow> rows;   // as Evolution lists them: deleted and junk mail left out
    QHash<QByteArray, int> byUid; // a batch finds each of its messages without a walk
};

// The account's cache folder ($XDG_CACHE_HOME/evolution/mail/<uid>).
QString EvolutionMailCache(const UserFolders &user, const QString &accountUid);

// The Inbox's rows, read through a private snapshot of the database, in UID order.
[[nodiscard]] Result<ImapSummary> ReadImapSummary(const QString &cacheFolder);

// Where Evolution keeps a downloaded message, under the cache folder: its mail library spreads
// the files over 64 folders by a hash of the UID.
QByteArray ImapMessageFile(const QByteArray &uid);

// The Inbox as a folder: each row's message read from its file, or, when Evolution did not
// download it, listed from the row alone. Read and flagged come from the row's flags. With a
// cache, a downloaded message whose file and flags are as they were is not read again.
std::shared_ptr<MailFolder> MakeImapInboxFolder(const QString &cacheFolder, ImapSummary summary,
                                                std::shared_ptr<openstore::SkipLog> skipped,
                                                std::shared_ptr<openstore::ListingCache> cache);

// The message an ID's name ("imap-<UIDVALIDITY>-<UID>") names in the summary, as the folder lists
// it.
[[nodiscard]] Result<StoreItemPtr>
ImapInboxItem(const QString &cacheFolder, const ImapSummary &summary, const QByteArray &idPayload);

} // namespace sonavell
