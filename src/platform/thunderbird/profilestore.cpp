#include "platform/thunderbird/profilestore.h"

#include "common/filehelpers.h"
#include "platform/filestamp.h"
#include "platform/ical/icalreader.h"
#include "platform/mork/foldersummary.h"
#include "platform/openstore/entryid.h"
#include "platform/openstore/filefolder.h"
#include "platform/openstore/maildirfolder.h"
#include "platform/openstore/mboxfolder.h"
#include "platform/openstore/storefiles.h"
#include "platform/thunderbird/addressbook.h"
#include "platform/thunderbird/calendardb.h"
#include "platform/thunderbird/messageid.h"
#include "platform/thunderbird/prefs.h"
#include "platform/thunderbird/profiles.h"
#include "platform/thunderbird/snapshot.h"
#include "platform/vcard/vcardreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace sonavell {

using namespace openstore;
namespace tb = thunderbird;

namespace {

const QString kNoNotes = QStringLiteral("Thunderbird keeps no notes");

QString notAProfile(const QString &path)
{
    return QStringLiteral("%1 is not a Thunderbird profile: it holds no prefs.js.").arg(path);
}

// ---- where the default account keeps its Inbox ----

struct InboxLocation
{
    QString mail;    // the mbox file or the Maildir folder
    QString summary; // its .msf
    bool maildir = false;
    // The file holds only the messages kept for offline use; the summary lists them all.
    bool offlineStore = false;
};

QString accountServer(const tb::Prefs &prefs, const QString &account)
{
    return account.isEmpty() ? QString()
                             : prefs.string(QStringLiteral("mail.account.%1.server").arg(account));
}

QString serverPref(const tb::Prefs &prefs, const QString &server, const char *name)
{
    return prefs.string(QStringLiteral("mail.server.%1.%2").arg(server, QLatin1String(name)));
}

Result<InboxLocation> defaultInbox(const QString &profile, const tb::Prefs &prefs)
{
    using R = Result<InboxLocation>;
    QString server =
        accountServer(prefs, prefs.string(QStringLiteral("mail.accountmanager.defaultaccount")));
    // A POP account may keep its mail in another account's Inbox, usually Local Folders.
    if (const QString deferred = serverPref(prefs, server, "deferred_to_account");
        !server.isEmpty() && !deferred.isEmpty() && !accountServer(prefs, deferred).isEmpty())
        server = accountServer(prefs, deferred);
    // News and feeds have no Inbox: then the Local Folders' one is shown.
    const QString type = serverPref(prefs, server, "type");
    if (server.isEmpty() || type == QLatin1String("nntp") || type == QLatin1String("rss"))
        server = prefs.string(QStringLiteral("mail.accountmanager.localfoldersserver"));
    if (server.isEmpty())
        return R::failure(QStringLiteral("the profile has no mail account"));

    QString dir;
    const QString relative = serverPref(prefs, server, "directory-rel");
    if (relative.startsWith(QLatin1String("[ProfD]")))
        dir = QDir::cleanPath(profile + QLatin1Char('/') + relative.mid(7));
    // A profile moved from another machine names its old home in "directory"; the relative
    // path is right wherever both are set.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = serverPref(prefs, server, "directory");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return R::failure(QStringLiteral("the mail folder of the account %1 is missing")
                              .arg(serverPref(prefs, server, "name")));

    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.compare(QLatin1String("Inbox"), Qt::CaseInsensitive) != 0)
            continue;
        InboxLocation inbox;
        inbox.mail = dir + QLatin1Char('/') + name;
        inbox.summary = inbox.mail + QStringLiteral(".msf");
        inbox.offlineStore = serverPref(prefs, server, "type") == QLatin1String("imap");
        inbox.maildir =
            serverPref(prefs, server, "storeContractID").contains(QLatin1String("maildirstore")) ||
            QFileInfo(inbox.mail).isDir();
        return R(inbox);
    }
    return R::failure(
        QStringLiteral("the account's folder %1 has no Inbox").arg(QDir::toNativeSeparators(dir)));
}

MailMarks marksOf(const mork::SummaryMessage &m)
{
    return {!m.isRead(), bool(m.flags & mork::MessageFlag::Marked)};
}

// Why the summary is not used, as the skipped-file log tells it.
QString fallbackReason(const QString &why)
{
    return why + QStringLiteral(", so every message of the Inbox file is listed, with the read "
                                "marks the file carries");
}

// The summary's say over an mbox: which messages exist (by the offset of their "From " line)
// with their marks; or why it cannot have it, when it does not describe the file at all.
struct MboxVerdict
{
    bool valid = false;
    // Why the summary is set aside; or, when valid, why some messages are listed from the file.
    QString reason;
    QHash<qint64, MailMarks> byFrom;
    // Listed with the marks the file carries: mail appended since the summary was written, and
    // a message standing where a row says while it is not the row's.
    QSet<qint64> fromFile;
};

// The header block of the file's message at a span, as far as it is read for identities;
// empty when it cannot be read.
using HeaderReader = std::function<QByteArray(const MboxIndex::Span &)>;

HeaderReader headerReader(const QString &path)
{
    auto fd = std::make_shared<Fd>(path);
    return [fd](const MboxIndex::Span &span) {
        auto bytes = fd->ok() ? readAt(fd->get(), span.offset,
                                       std::min<qint64>(span.length, kIdentityHeaderCap))
                              : Result<QByteArray>::failure(QString());
        if (!bytes)
            return QByteArray();
        qsizetype line = 0;
        while (line < bytes->size()) {
            const qsizetype nl = bytes->indexOf('\n', line);
            if (nl < 0)
                break;
            if (nl == line || (nl == line + 1 && bytes->at(line) == '\r'))
                break;
            line = nl + 1;
        }
        return bytes->first(line);
    };
}

// Whether the message at span i of the file is the summary's row m, compared as Thunderbird
// names messages; the message's headers are read again only when the identity kept in the
// index cannot tell (a made-up "md5:" ID, a folded header).
bool sameMessage(const MboxIndex &index, int i, const mork::SummaryMessage &m,
                 const HeaderReader &headers)
{
    if (m.messageId.isEmpty())
        return true; // older summaries name no message: where it stands is all there is
    if (tb::StoredFormOf(index.identities[i].messageId) == m.messageId)
        return true;
    // A made-up ID digests the status lines that Thunderbird rewrites in place when a message is
    // marked, so it cannot be made again afterwards: a message there without an ID of its own is
    // taken for the row's. One without a Message-ID value needs no second look.
    const auto madeUp = [](const QByteArray &id) { return id.startsWith("md5:"); };
    if (madeUp(m.messageId) && index.identities[i].messageId.isEmpty())
        return true;
    const QByteArray stored = tb::StoredMessageId(headers(index.spans[i]));
    return stored == m.messageId || (madeUp(m.messageId) && madeUp(stored));
}

// Whether the summary's message has a copy in the account's files.
bool storedHere(const mork::SummaryMessage &m, bool offlineStore)
{
    return !offlineStore || (m.flags & mork::MessageFlag::Offline);
}

// Each row judged on its own: a row whose message is not where it says is looked for by its
// Message-ID, and else the message standing there is listed as the file has it. A summary
// written before mail was appended holds for the part of the file it describes.
MboxVerdict judgeMbox(const MboxIndex &index, const mork::FolderSummary &summary, bool offlineStore,
                      const HeaderReader &headers)
{
    MboxVerdict verdict;
    const qint64 size = index.stamp.size;
    qint64 described = size;
    if (summary.folderSize && qint64(*summary.folderSize) != size) {
        const qint64 was = qint64(*summary.folderSize);
        // Thunderbird appends a message to the file first and writes the summary after.
        const bool grown = was < size && std::any_of(index.spans.cbegin(), index.spans.cend(),
                                                     [&](const auto &s) { return s.from == was; });
        if (!grown) {
            verdict.reason = QStringLiteral("the summary was written for an Inbox of %1 bytes, "
                                            "and it now has %2")
                                 .arg(was)
                                 .arg(size);
            return verdict;
        }
        described = was;
    }
    QHash<qint64, int> at;
    for (int i = 0; i < index.spans.size(); ++i) {
        if (index.spans[i].from < described)
            at.insert(index.spans[i].from, i);
        else
            verdict.fromFile.insert(index.spans[i].from);
    }
    QSet<int> claimed;
    std::optional<QMultiHash<QByteArray, int>> byId; // made when first needed
    for (const mork::SummaryMessage &m : summary.messages) {
        if (m.isDeleted() || !storedHere(m, offlineStore))
            continue;
        const std::optional<quint64> offset = m.mboxOffset();
        const auto there = offset ? at.constFind(qint64(*offset)) : at.constEnd();
        const int standing = there == at.constEnd() || claimed.contains(*there) ? -1 : *there;
        if (standing >= 0 && sameMessage(index, standing, m, headers)) {
            claimed.insert(standing);
            verdict.byFrom.insert(index.spans[standing].from, marksOf(m));
            continue;
        }
        int found = -1;
        if (!m.messageId.isEmpty()) {
            // Every message's name as Thunderbird gives it: only when a row went astray.
            if (!byId) {
                byId.emplace();
                for (auto it = at.cbegin(); it != at.cend(); ++it)
                    byId->insert(tb::StoredMessageId(headers(index.spans[*it])), *it);
            }
            for (auto it = byId->constFind(m.messageId);
                 it != byId->constEnd() && it.key() == m.messageId; ++it) {
                if (!claimed.contains(*it))
                    found = *it;
            }
        }
        if (verdict.reason.isEmpty())
            verdict.reason =
                QStringLiteral("message %1 of the summary is not where the summary says")
                    .arg(m.key) +
                (found >= 0 ? QStringLiteral("; it was found further on and keeps its marks")
                            : QStringLiteral("; what stands there is listed as the file has it"));
        if (found >= 0) {
            claimed.insert(found);
            verdict.byFrom.insert(index.spans[found].from, marksOf(m));
        } else if (standing >= 0) {
            claimed.insert(standing);
            verdict.fromFile.insert(index.spans[standing].from);
        }
    }
    verdict.valid = true;
    return verdict;
}

bool expungedInFile(const MessageIdentity &id)
{
    return id.mozillaStatus && (*id.mozillaStatus & mork::MessageFlag::Expunged);
}

// Whether span i of the file is listed under the summary's verdict.
bool listed(const MboxVerdict &verdict, const MboxIndex &index, int i)
{
    const qint64 from = index.spans[i].from;
    return verdict.byFrom.contains(from) ||
           (verdict.fromFile.contains(from) && !expungedInFile(index.identities[i]));
}

QSet<QString> enabledCalendars(const tb::Prefs &prefs)
{
    const QString prefix = QStringLiteral("calendar.registry.");
    QSet<QString> ids;
    for (const QString &name : prefs.names(prefix)) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'), prefix.size());
        if (dot < 0)
            continue;
        const QString id = name.mid(prefix.size(), dot - prefix.size());
        if (!prefs.boolean(prefix + id + QStringLiteral(".disabled")).value_or(false))
            ids.insert(id);
    }
    return ids;
}

// The profile's address books that hold contacts of the user's own: the personal one and
// every other local or synchronised book; collected addresses are not contacts.
QStringList addressBookFiles(const QString &profile, const tb::Prefs &prefs)
{
    QStringList names{QStringLiteral("abook.sqlite")};
    const QString prefix = QStringLiteral("ldap_2.servers.");
    for (const QString &name : prefs.names(prefix)) {
        if (!name.endsWith(QLatin1String(".filename")))
            continue;
        const QString book = name.chopped(9);
        const QString file = prefs.string(name);
        const qint64 type = prefs.integer(book + QStringLiteral(".dirType")).value_or(101);
        if (book == prefix + QLatin1String("history") || (type != 101 && type != 102) ||
            !file.endsWith(QLatin1String(".sqlite")) || file.contains(QLatin1Char('/')) ||
            names.contains(file))
            continue;
        names.append(file);
    }
    std::sort(names.begin() + 1, names.end());
    QStringList files;
    for (const QString &name : names) {
        const QString path = profile + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

QStringList calendarFiles(const QString &profile)
{
    QStringList files;
    for (const char *name : {"calendar-data/local.sqlite", "calendar-data/cache.sqlite"}) {
        const QString path = profile + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

} // namespace

// What sessions share: prefs, summaries and databases read once and kept until they change.
struct ThunderbirdProfileClient::Shared
{
    struct Prefs
    {
        FileStamp stamp;
        std::optional<tb::Prefs> prefs;
        QString error;
    };
    struct Summary
    {
        FileStamp stamp;
        std::optional<mork::FolderSummary> summary;
        QString error;
    };
    struct Database
    {
        QList<FileStamp> stamps;
        QString selection; // the calendars asked for
        QList<ical::Component> components;
        QList<vcard::Card> cards;
        QString error;
        quint64 generation = 0; // a new one at every reading
    };

    std::mutex mutex;
    std::shared_ptr<ListingCache> cache; // null: none
    quint64 readings = 0;
    std::shared_ptr<SkipLog> skipped = std::make_shared<SkipLog>();
    QHash<QString, Prefs> prefs;
    QHash<QString, Summary> summaries;
    QHash<QString, Database> databases;

    Result<tb::Prefs> prefsOf(const QString &profile)
    {
        const std::lock_guard lock(mutex);
        const QString path = profile + QStringLiteral("/prefs.js");
        const FileStamp stamp = FileStamp::of(path);
        Prefs &entry = prefs[path];
        if (!entry.stamp.exists() || entry.stamp != stamp) {
            auto read = tb::Prefs::read(profile);
            entry = {stamp, read ? std::optional(*read) : std::nullopt,
                     read ? QString() : read.error()};
        }
        return entry.prefs ? Result<tb::Prefs>(*entry.prefs)
                           : Result<tb::Prefs>::failure(entry.error);
    }

    Result<mork::FolderSummary> summaryOf(const QString &path)
    {
        const std::lock_guard lock(mutex);
        const FileStamp stamp = FileStamp::of(path);
        if (!stamp.exists())
            return Result<mork::FolderSummary>::failure(QStringLiteral("there is no summary"));
        Summary &entry = summaries[path];
        if (entry.stamp != stamp) {
            auto read = mork::readFolderSummaryFile(path);
            entry = {stamp, read ? std::optional(std::move(*read)) : std::nullopt,
                     read ? QString()
                          : QStringLiteral("the summary cannot be read: ") + read.error()};
        }
        return entry.summary ? Result<mork::FolderSummary>(*entry.summary)
                             : Result<mork::FolderSummary>::failure(entry.error);
    }

    // The records of a calendar or address book database, read through a snapshot whenever
    // the database or its log changed.
    Result<Database> database(const QString &path, const QSet<QString> *calendars)
    {
        QStringList sorted =
            calendars ? QStringList(calendars->cbegin(), calendars->cend()) : QStringList();
        sorted.sort();
        const QString selection = sorted.join(QLatin1Char(','));
        const std::lock_guard lock(mutex);
        const QList<FileStamp> stamps = DatabaseStamps(path);
        const auto it = databases.constFind(path);
        if (it != databases.constEnd() && it->stamps == stamps && it->selection == selection)
            return it->error.isEmpty() ? Result<Database>(*it)
                                       : Result<Database>::failure(it->error);
        Database entry{stamps, selection, {}, {}, {}, ++readings};
        auto snapshot = tb::DatabaseSnapshot::take(path);
        if (!snapshot) {
            entry.error = snapshot.error();
        } else if (calendars) {
            auto text = tb::CalendarAsICalendar(*snapshot, *calendars);
            if (text)
                entry.components = ical::parseCalendar(*text);
            else
                entry.error = text.error();
        } else {
            auto text = tb::AddressBookAsVCards(*snapshot);
            if (text)
                entry.cards = vcard::parseCards(*text);
            else
                entry.error = text.error();
        }
        databases.insert(path, entry);
        return entry.error.isEmpty() ? Result<Database>(entry)
                                     : Result<Database>::failure(entry.error);
    }
};

namespace {

class ProfileSession : public MailSession
{
public:
    using Shared = ThunderbirdProfileClient::Shared;

    ProfileSession(QString profile, std::shared_ptr<Shared> shared)
        : m_profile(std::move(profile)), m_shared(std::move(shared))
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        m_shared->skipped->restart(which);
        if (which == DefaultFolder::Notes)
            return R::failure(kNoNotes);
        if (which == DefaultFolder::Inbox)
            return inboxFolder();
        auto index = recordIndex(which);
        if (!index)
            return R::failure(index.error());
        m_shared->skipped->restart(which, index->skipped);
        return R(std::make_shared<FileFolder>(recordsOf(which), std::move(*index)));
    }

    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        using R = Result<StoreItemPtr>;
        const QString upper = entryId.toUpper();
        const auto id = parseId(upper);
        if (!id)
            return R::failure(kNotOurId);
        if (id->folder == DefaultFolder::Notes)
            return R::failure(kNoNotes);
        if (id->folder == DefaultFolder::Inbox)
            return inboxItem(*id, upper);
        auto index = recordIndex(id->folder);
        if (!index)
            return R::failure(index.error());
        const auto found = index->byId.constFind(upper);
        if (found == index->byId.constEnd())
            return R::failure(kGone);
        return R(makeFileItem(recordsOf(id->folder), *index, *found));
    }

private:
    Result<InboxLocation> inbox()
    {
        auto prefs = m_shared->prefsOf(m_profile);
        if (!prefs)
            return Result<InboxLocation>::failure(prefs.error());
        return defaultInbox(m_profile, *prefs);
    }

    Result<std::shared_ptr<MailFolder>> inboxFolder()
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        const auto where = inbox();
        if (!where)
            return R::failure(where.error());
        if (where->maildir)
            return R(maildirFolder(*where, m_shared->summaryOf(where->summary)));
        auto listing = indexMboxThroughCache(DefaultFolder::Inbox, where->mail, m_shared->cache,
                                             "thunderbird-mbox", where->summary);
        if (!listing)
            return R::failure(listing.error());
        // The Inbox and its summary as they were when last listed: listed as then, the summary
        // not read.
        if (listing->listedAsBefore) {
            listing->index.quotedFromLines = true;
            return R(cachedMboxFolder(std::move(*listing), where->mail, m_shared->cache, true));
        }
        const auto summary = m_shared->summaryOf(where->summary);
        MboxIndex *index = &listing->index;
        if (index->spans.isEmpty() && index->stamp.size > 0)
            return R::failure(QStringLiteral("the Inbox is not an mbox file"));
        index->quotedFromLines = true;
        const MboxVerdict verdict =
            summary ? judgeMbox(*index, *summary, where->offlineStore, headerReader(where->mail))
                    : MboxVerdict{};
        if (verdict.valid) {
            if (!verdict.reason.isEmpty())
                m_shared->skipped->add(DefaultFolder::Inbox, {where->summary, verdict.reason});
            for (const MboxIndex::Span &span : index->spans) {
                const auto marks = verdict.byFrom.constFind(span.from);
                index->marks.append(marks == verdict.byFrom.constEnd()
                                        ? std::nullopt
                                        : std::optional<MailMarks>(*marks));
            }
            index->retain([&](int i) { return listed(verdict, *index, i); });
        } else {
            tellFallback(*where, summary ? verdict.reason : summary.error());
            index->retain([&](int i) { return !expungedInFile(index->identities[i]); });
        }
        return R(cachedMboxFolder(std::move(*listing), where->mail, m_shared->cache,
                                  verdict.valid && verdict.reason.isEmpty()));
    }

    std::shared_ptr<MailFolder> maildirFolder(const InboxLocation &where,
                                              const Result<mork::FolderSummary> &summary)
    {
        if (!summary) {
            tellFallback(where, summary.error());
            return std::make_shared<MaildirFolder>(DefaultFolder::Inbox, where.mail,
                                                   m_shared->skipped, m_shared->cache);
        }
        const QHash<QByteArray, MailMarks> byToken = maildirMarks(*summary, where.offlineStore);
        QList<QByteArray> files;
        QList<MailMarks> marks;
        for (const QByteArray &file : MaildirFolder::listFiles(where.mail)) {
            const auto it = byToken.constFind(maildirUniquePart(file.mid(4)));
            if (it == byToken.constEnd())
                continue;
            files.append(file);
            marks.append(*it);
        }
        return std::make_shared<MaildirFolder>(DefaultFolder::Inbox, where.mail, m_shared->skipped,
                                               std::move(files), std::move(marks), m_shared->cache);
    }

    static QHash<QByteArray, MailMarks> maildirMarks(const mork::FolderSummary &summary,
                                                     bool offlineStore)
    {
        QHash<QByteArray, MailMarks> byToken;
        for (const mork::SummaryMessage &m : summary.messages) {
            if (!m.isDeleted() && !m.storeToken.isEmpty() && storedHere(m, offlineStore))
                byToken.insert(maildirUniquePart(m.storeToken), marksOf(m));
        }
        return byToken;
    }

    void tellFallback(const InboxLocation &where, const QString &why)
    {
        m_shared->skipped->add(DefaultFolder::Inbox, {where.summary, fallbackReason(why)});
    }

    Result<StoreItemPtr> inboxItem(const ParsedId &id, const QString &entryId)
    {
        using R = Result<StoreItemPtr>;
        const auto where = inbox();
        if (!where)
            return R::failure(where.error());
        const FileStamp summaryStamp = FileStamp::of(where->summary);
        const auto summary = m_shared->summaryOf(where->summary);
        // Worked out once for each state of the Inbox and its summary: a batch asks for many
        // messages in a row.
        const auto judged = [&](const FileStamp &mailStamp) {
            return m_judged && m_judged->mail == where->mail && m_judged->mailStamp == mailStamp &&
                   m_judged->summaryStamp == summaryStamp &&
                   m_judged->offlineStore == where->offlineStore;
        };
        if (where->maildir) {
            if (id.scheme != IdScheme::Name)
                return R::failure(kGone);
            if (!m_maildir || m_maildirPath != where->mail) {
                m_maildir = std::make_unique<MaildirLocator>(DefaultFolder::Inbox, where->mail);
                m_maildirPath = where->mail;
            }
            if (!summary)
                return m_maildir->item(id.payload);
            if (!judged({}))
                m_judged =
                    Judged{where->mail,         {}, summaryStamp,
                           where->offlineStore, {}, maildirMarks(*summary, where->offlineStore)};
            const auto it = m_judged->byToken.constFind(id.payload);
            if (it == m_judged->byToken.constEnd())
                return R::failure(kGone);
            return m_maildir->item(id.payload, &*it);
        }
        if (!m_mbox || m_mboxPath != where->mail) {
            m_mbox = std::make_unique<MboxLocator>(DefaultFolder::Inbox, where->mail);
            m_mboxPath = where->mail;
        }
        auto found = m_mbox->locate(entryId);
        if (!found)
            return R::failure(found.error());
        const MboxIndex &index = *m_mbox->index();
        if (!judged(index.stamp))
            m_judged = Judged{
                where->mail,
                index.stamp,
                summaryStamp,
                where->offlineStore,
                summary ? judgeMbox(index, *summary, where->offlineStore, headerReader(where->mail))
                        : MboxVerdict{},
                {}};
        const MboxVerdict &verdict = m_judged->verdict;
        if (verdict.valid) {
            const auto marks = verdict.byFrom.constFind(found->span.from);
            if (marks != verdict.byFrom.constEnd())
                return mboxItem(std::move(found->bytes), entryId, &*marks, true);
            if (!verdict.fromFile.contains(found->span.from))
                return R::failure(kGone);
        }
        if (expungedInFile(identityOf(found->bytes)))
            return R::failure(kGone);
        return mboxItem(std::move(found->bytes), entryId, nullptr, true);
    }

    // The events, tasks or contacts of every database that holds them, as one folder.
    Result<FileFolderIndex> recordIndex(DefaultFolder which)
    {
        using R = Result<FileFolderIndex>;
        auto prefs = m_shared->prefsOf(m_profile);
        if (!prefs)
            return R::failure(prefs.error());
        const bool cards = which == DefaultFolder::Contacts;
        const QStringList files =
            cards ? addressBookFiles(m_profile, *prefs) : calendarFiles(m_profile);
        if (files.isEmpty())
            return R::failure(cards ? QStringLiteral("the profile has no address book")
                                    : QStringLiteral("the profile has no calendar"));
        const QSet<QString> calendars = enabledCalendars(*prefs);
        QList<std::pair<QString, Result<Shared::Database>>> read;
        QByteArray key;
        for (const QString &file : files) {
            read.append({file, m_shared->database(file, cards ? nullptr : &calendars)});
            key += QFile::encodeName(file) + '\0' +
                   QByteArray::number(read.back().second ? read.back().second->generation : 0) +
                   '\0';
        }
        // Making the IDs costs a look into every record: done again only when a database was.
        if (const auto it = m_indexes.find(which); it != m_indexes.end() && it->second.first == key)
            return R(it->second.second);
        FileFolderBuilder builder(which, recordsOf(which));
        builder.index().sources = {m_profile};
        QString firstError;
        int readable = 0;
        for (const auto &[file, db] : read) {
            if (!db) {
                builder.index().skipped.append({file, db.error()});
                if (firstError.isEmpty())
                    firstError = QDir::toNativeSeparators(file) + QStringLiteral(": ") + db.error();
                continue;
            }
            ++readable;
            if (cards)
                builder.add(QFile::encodeName(file), db->cards);
            else
                builder.add(QFile::encodeName(file), db->components);
        }
        // The one database that cannot be read is the folder's failure; one of several costs
        // only itself.
        if (readable == 0)
            return R::failure(firstError);
        FileFolderIndex index = builder.finish();
        m_indexes[which] = {key, index};
        return R(std::move(index));
    }

    QString m_profile;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MaildirLocator> m_maildir;
    QString m_maildirPath;
    std::unique_ptr<MboxLocator> m_mbox;
    QString m_mboxPath;
    std::map<DefaultFolder, std::pair<QByteArray, FileFolderIndex>> m_indexes;
    struct Judged
    {
        QString mail;
        FileStamp mailStamp; // mbox only
        FileStamp summaryStamp;
        bool offlineStore = false;
        MboxVerdict verdict;
        QHash<QByteArray, MailMarks> byToken; // Maildir
    };
    std::optional<Judged> m_judged;
};

} // namespace

Result<QList<DefaultFolder>> ProfileFoldersPresent(const QString &profile)
{
    using R = Result<QList<DefaultFolder>>;
    if (!tb::IsThunderbirdProfile(profile))
        return R::failure(notAProfile(profile));
    auto prefs = tb::Prefs::read(profile);
    if (!prefs)
        return R::failure(prefs.error());
    QList<DefaultFolder> present;
    if (defaultInbox(profile, *prefs))
        present.append(DefaultFolder::Inbox);
    if (!calendarFiles(profile).isEmpty())
        present.append(DefaultFolder::Calendar);
    if (!addressBookFiles(profile, *prefs).isEmpty())
        present.append(DefaultFolder::Contacts);
    if (present.contains(DefaultFolder::Calendar))
        present.append(DefaultFolder::Tasks);
    if (present.isEmpty())
        return R::failure(
            QStringLiteral("The Thunderbird profile %1 holds no mail, calendar or address book.")
                .arg(profile));
    return R(present);
}

ThunderbirdProfileClient::ThunderbirdProfileClient(std::function<QString()> profilePath,
                                                   std::shared_ptr<ListingCache> cache)
    : m_profilePath(std::move(profilePath)), m_shared(std::make_shared<Shared>())
{
    m_shared->cache = std::move(cache);
}

ThunderbirdProfileClient::~ThunderbirdProfileClient() = default;

Result<std::unique_ptr<MailSession>> ThunderbirdProfileClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    const QString profile = m_profilePath();
    if (!tb::IsThunderbirdProfile(profile))
        return R::failure(notAProfile(profile));
    return R(std::make_unique<ProfileSession>(profile, m_shared));
}

QList<SkippedFile> ThunderbirdProfileClient::skippedFiles() const
{
    return m_shared->skipped->all();
}

} // namespace sonavell
