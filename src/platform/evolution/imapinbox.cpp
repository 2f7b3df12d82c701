/*
 * Reads an IMAP account's Inbox from Evolution's offline cache. ReadImapSummary loads the Inbox
 * rows from a snapshot of folders.db; the folder and the ID lookup turn each row into a message. A
 * row whose file Evolution downloaded is read from that file with the row's flags, and one without
 * a file becomes a short message carrying the row's headers and a note. IDs name the UID under the
 * folder's UIDVALIDITY, and ImapInboxItem parses them back through the summary's byUid map. With a
 * listing cache, each downloaded message is keyed by its file's size, mtime and flags, so an
 * unchanged one is replayed instead of parsed again.
 */
#include "platform/evolution/imapinbox.h"

#include "platform/openstore/entryid.h"
#include "platform/openstore/fieldtable.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/mailitem.h"
#include "platform/openstore/mboxfolder.h"
#include "platform/openstore/mimemail.h"
#include "platform/openstore/storefiles.h"
#include "platform/thunderbird/snapshot.h"
#include "platform/thunderbird/sqlitestatement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace sonavell {

using namespace openstore;

namespace {

const QString kNotDownloaded =
    QStringLiteral("Evolution has not downloaded this message for offline use.");

// The ID's name: the UID under the folder's UIDVALIDITY, so that a folder the server made anew
// (its UIDs counted from 1 again) never hands an old ID to a new message.
QByteArray idName(const QByteArray &uidValidity, const QByteArray &uid)
{
    // For example, UIDVALIDITY "1234" and UID "56" give "imap-1234-56", which ImapInboxItem splits
    // on the dashes into exactly three parts.
    return "imap-" + uidValidity + '-' + uid;
}

MailMarks marksOf(const ImapSummaryRow &row)
{
    // Unread is the absence of the Seen bit; flagged follows the Flagged bit.
    return {!(row.flags & ImapSummaryRow::Seen), bool(row.flags & ImapSummaryRow::Flagged)};
}

// A header's value as one line: a row's text never makes a header of its own.
QByteArray oneLine(const QString &text)
{
    // Turning CR, LF and NUL into spaces keeps a subject such as "a\r\nBcc: x" inside the Subject
    // line.
    QByteArray bytes = text.toUtf8();
    for (char &c : bytes) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return bytes;
}

// A message Evolution knows only by its row: what the row says, and a body that says why there
// is no more.
Result<StoreItemPtr> rowItem(const ImapSummaryRow &row, const QString &id)
{
    QByteArray text = "From: " + oneLine(row.from) + "\r\nTo: " + oneLine(row.to) +
                      "\r\nSubject: " + oneLine(row.subject) + "\r\n";
    // A sent time of zero or less gives no Date header. Otherwise it is formatted in UTC with the
    // C locale, so names stay English: sent 86400 gives "Fri, 2 Jan 1970 00:00:00 +0000".
    if (row.sent > 0)
        text += "Date: " +
                QLocale::c()
                    .toString(QDateTime::fromSecsSinceEpoch(row.sent, QTimeZone::utc()),
                              QStringLiteral("ddd, d MMM yyyy hh:mm:ss '+0000'"))
                    .toLatin1() +
                "\r\n";
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" +
            kNotDownloaded.toUtf8() + "\r\n";
    auto message = mime::Message::parse(text);
    if (!message)
        return Result<StoreItemPtr>::failure(message.error());
    MailState state;
    const MailMarks marks = marksOf(row);
    state.unread = marks.unread;
    state.flagged = marks.flagged;
    // The row's size, as the summary records it for the message, not the length of the text built
    // here.
    state.size = row.size;
    return Result<StoreItemPtr>(std::make_unique<MimeItem>(std::move(*message), id, state));
}

// The row's message from its file when Evolution downloaded it, else from the row.
Result<StoreItemPtr> readRow(const QString &cacheFolder, const QByteArray &uidValidity,
                             const ImapSummaryRow &row)
{
    const QString id = nameId(DefaultFolder::Inbox, idName(uidValidity, row.uid));
    const QByteArray native = QFile::encodeName(cacheFolder) + '/' + ImapMessageFile(row.uid);
    // Only a missing file means not downloaded; any other access error falls through to readFile,
    // which reports its own failure.
    if (::access(native.constData(), F_OK) != 0 && errno == ENOENT)
        return rowItem(row, id);
    auto bytes = readFile(native);
    if (!bytes)
        return Result<StoreItemPtr>::failure(bytes.error());
    const MailMarks marks = marksOf(row);
    // The row's marks are passed, so read and flagged states follow the summary whatever the file
    // holds.
    return mboxItem(std::move(*bytes), id, &marks);
}

class ImapInboxFolder : public MailFolder
{
public:
    ImapInboxFolder(QString cacheFolder, ImapSummary summary, std::shared_ptr<SkipLog> skipped,
                    std::shared_ptr<ListingCache> cache)
        : m_cacheFolder(std::move(cacheFolder)), m_summary(std::move(summary)),
          m_skipped(std::move(skipped))
    {
        if (!cache)
            return;
        // Ties the stored listing to this cache folder's absolute path.
        const QByteArray identity =
            "evolution-imap\x1f" + QFile::encodeName(QFileInfo(m_cacheFolder).absoluteFilePath());
        if (auto listing = cache->load(identity))
            m_cached = CachedRecords(std::move(*listing));
        // Keys are made as the files are looked at, on the listing's threads.
        m_recorder =
            std::make_unique<ListingRecorder>(std::move(cache), identity, QByteArray(),
                                              QList<QByteArray>(m_summary.rows.size()), m_cached);
    }
    int count() const override { return int(m_summary.rows.size()); }
    bool concurrentReads() const override { return true; }
    Result<StoreItemPtr> item(int position) const override
    {
        // Positions run from 1 to count().
        if (position < 1 || position > count())
            return outOfRange();
        const ImapSummaryRow &row = m_summary.rows[position - 1];
        const QByteArray file = QFile::encodeName(m_cacheFolder) + '/' + ImapMessageFile(row.uid);
        // A downloaded message whose file and flags are as they were is told from the cache.
        QByteArray key;
        // A key is made only when the file exists, so messages not downloaded are built from their
        // row every time and never recorded.
        if (m_recorder) {
            if (const FileStamp stamp = stampOf(file); stamp.exists()) {
                const MailMarks marks = marksOf(row);
                // For example, an unread flagged message ends in "uf" and a read unflagged one in
                // "r-"; a change to the file or the flags gives a new key, so the cached entry is
                // passed over.
                key = m_summary.uidValidity + '\x1f' + row.uid + '\x1f' +
                      QByteArray::number(stamp.size) + '\x1f' + QByteArray::number(stamp.mtimeNs) +
                      '\x1f' + (marks.unread ? 'u' : 'r') + (marks.flagged ? 'f' : '-');
                const QString id =
                    nameId(DefaultFolder::Inbox, idName(m_summary.uidValidity, row.uid));
                // The entry must also carry this ID; replay is given a way to read the row again,
                // capturing copies of the folder path, UIDVALIDITY and row.
                if (auto found = m_cached.find(key, [&](const QString &e) { return e == id; }))
                    return Result<StoreItemPtr>(m_recorder->replay(
                        position - 1, std::move(*found),
                        [cacheFolder = m_cacheFolder, uidValidity = m_summary.uidValidity, row] {
                            return readRow(cacheFolder, uidValidity, row);
                        },
                        key));
            }
        }
        auto read = readRow(m_cacheFolder, m_summary.uidValidity, row);
        // The failure is logged under the Inbox with the message file's path.
        if (!read) {
            if (m_skipped)
                m_skipped->add(DefaultFolder::Inbox, {QFile::decodeName(file), read.error()});
            return read;
        }
        // Only results whose key was made above are recorded.
        if (m_recorder && !key.isEmpty())
            return Result<StoreItemPtr>(m_recorder->record(position - 1, std::move(*read), key));
        return read;
    }

private:
    QString m_cacheFolder;
    ImapSummary m_summary;
    std::shared_ptr<SkipLog> m_skipped;
    CachedRecords m_cached;
    std::unique_ptr<ListingRecorder> m_recorder; // null: no cache
};

} // namespace

QString EvolutionMailCache(const UserFolders &user, const QString &accountUid)
{
    return user.cacheHome + QStringLiteral("/evolution/mail/") + accountUid;
}

QByteArray ImapMessageFile(const QByteArray &uid)
{
    // GLib's string hash (djb2), as Evolution's mail library places its files.
    quint32 hash = 5381;
    for (const char c : uid)
        hash = hash * 33 + quint8(c);
    // For UID "1", the hash is 5381*33+49 = 177622; shifting right by 5 gives 5550, and masking
    // with 63 gives 46. That is "2e" in hex, so the path is "folders/INBOX/cur/2e/1". The bucket
    // is always two hex digits from 00 to 3f.
    const QByteArray bucket = QByteArray::number((hash >> 5) & 63, 16).rightJustified(2, '0');
    return "folders/INBOX/cur/" + bucket + '/' + uid;
}

Result<ImapSummary> ReadImapSummary(const QString &cacheFolder)
{
    using R = Result<ImapSummary>;
    using thunderbird::detail::RowBudget;
    using thunderbird::detail::Statement;
    const QString path = cacheFolder + QStringLiteral("/folders.db");
    auto db = thunderbird::DatabaseSnapshot::take(path);
    if (!db)
        return R::failure(db.error());
    // Both queries below run on the snapshot and share one row budget.
    const auto budget = RowBudget::forDatabase(db->handle());
    ImapSummary summary;
    {
        auto folder = Statement::prepare(
            db->handle(), "SELECT bdata FROM folders WHERE folder_name = 'INBOX'", budget);
        if (!folder)
            return R::failure(
                QStringLiteral("Not Evolution's mail summary: %1").arg(folder.error()));
        if (!folder->next())
            return R::failure(QStringLiteral("Evolution keeps no Inbox for this account"));
        // "<version> <uidvalidity> <uidnext> <modseq>"
        const QList<QByteArray> fields = folder->bytes(0).simplified().split(' ');
        bool number = false;
        if (fields.size() >= 2)
            fields[1].toULongLong(&number);
        // Fewer than two fields or a non-numeric second field fails here.
        if (!number)
            return R::failure(QStringLiteral("Evolution's summary gives the Inbox no UIDVALIDITY"));
        summary.uidValidity = fields[1];
    }
    auto rows = Statement::prepare(db->handle(),
                                   "SELECT uid, flags, subject, mail_from, mail_to, dsent, size "
                                   "FROM INBOX",
                                   budget);
    if (!rows)
        return R::failure(QStringLiteral("Not Evolution's mail summary: %1").arg(rows.error()));
    while (rows->next()) {
        ImapSummaryRow row;
        row.uid = rows->bytes(0);
        bool number = false;
        row.uid.toULongLong(&number);
        // For example, "", "abc", "0" and "0012" are skipped.
        if (!number || row.uid.startsWith('0'))
            continue; // not an IMAP UID: no file and no ID can be made of it
        row.flags = quint32(rows->bytes(1).toLongLong());
        // Deleted and junk messages are left out of the Inbox.
        if (row.flags & (ImapSummaryRow::Deleted | ImapSummaryRow::Junk))
            continue;
        row.subject = QString::fromUtf8(rows->bytes(2));
        row.from = QString::fromUtf8(rows->bytes(3));
        row.to = QString::fromUtf8(rows->bytes(4));
        // A non-numeric dsent gives 0, which rowItem shows without a Date header.
        row.sent = rows->bytes(5).toLongLong();
        row.size = rows->bytes(6).toLongLong();
        summary.rows.append(std::move(row));
    }
    // A failing step ends the loop just as the last row does, so the error is checked only here.
    if (!rows->error().isEmpty())
        return R::failure(
            QStringLiteral("Cannot read Evolution's mail summary: %1").arg(rows->error()));
    // The order the server gave them: UIDs only grow.
    std::sort(summary.rows.begin(), summary.rows.end(), [](const auto &a, const auto &b) {
        return a.uid.toULongLong() < b.uid.toULongLong();
    });
    summary.byUid.reserve(summary.rows.size());
    // Each UID maps to its row's position after sorting, which ImapInboxItem indexes rows by.
    for (int i = 0; i < summary.rows.size(); ++i)
        summary.byUid.insert(summary.rows[i].uid, i);
    return R(std::move(summary));
}

std::shared_ptr<MailFolder> MakeImapInboxFolder(const QString &cacheFolder, ImapSummary summary,
                                                std::shared_ptr<SkipLog> skipped,
                                                std::shared_ptr<ListingCache> cache)
{
    return std::make_shared<ImapInboxFolder>(cacheFolder, std::move(summary), std::move(skipped),
                                             std::move(cache));
}

Result<StoreItemPtr> ImapInboxItem(const QString &cacheFolder, const ImapSummary &summary,
                                   const QByteArray &idPayload)
{
    using R = Result<StoreItemPtr>;
    // For example, "imap-1234-56" splits into "imap", "1234" and "56"; any other shape is not an
    // ID of this folder.
    const QList<QByteArray> parts = idPayload.split('-');
    if (parts.size() != 3 || parts[0] != "imap")
        return R::failure(kNotOurId);
    // A different UIDVALIDITY means the server made the folder anew, so the old UID names no
    // message here.
    if (summary.uidValidity != parts[1])
        return R::failure(kGone);
    const auto row = summary.byUid.constFind(parts[2]);
    if (row == summary.byUid.constEnd())
        return R::failure(kGone);
    return readRow(cacheFolder, summary.uidValidity, summary.rows[*row]);
}

} // namespace sonavell
