#include "platform/openstore/openformatstore.h"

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

#include <algorithm>
#include <vector>

#include <map>

namespace sonavell {

using namespace openstore;

namespace {

QString makeEntryId(DefaultFolder folder, const QString &location)
{
    const QByteArray hash =
        QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
    return QStringLiteral("%1").arg(static_cast<int>(folder), 8, 16, QLatin1Char('0')).toUpper() +
           QString::fromLatin1(hash);
}

// ---- folders ----

} // namespace

// Calendar files parsed once for all sessions: one file often feeds the calendar, the tasks
// and the notes. A file that changed on disk is parsed again.
class CalendarCache
{
public:
    const QList<ical::Component> *components(const QString &path)
    {
        const QFileInfo info(path);
        const QString key = info.absoluteFilePath();
        Entry &e = m_files[key];
        if (e.parsed && e.size == info.size() && e.modified == info.lastModified())
            return &e.components;
        auto bytes = readFile(path);
        if (!bytes) {
            m_files.remove(key);
            return nullptr;
        }
        e = Entry{true, info.size(), info.lastModified(), ical::parseCalendar(*bytes)};
        return &e.components;
    }

private:
    struct Entry
    {
        bool parsed = false;
        qint64 size = 0;
        QDateTime modified;
        QList<ical::Component> components;
    };
    QHash<QString, Entry> m_files;
};

namespace {

class OpenFolder : public MailFolder
{
public:
    explicit OpenFolder(DefaultFolder which) : m_which(which) {}
    virtual QString idAt(int position) const = 0;

    Result<StoreItemPtr> itemById(const QString &id) const
    {
        if (m_positions.isEmpty()) {
            const int n = count();
            m_positions.reserve(n);
            for (int p = 1; p <= n; ++p)
                m_positions.insert(idAt(p), p);
        }
        const auto it = m_positions.constFind(id);
        if (it == m_positions.constEnd())
            return Result<StoreItemPtr>::failure(QStringLiteral("no item with that entry ID"));
        return item(*it);
    }

protected:
    DefaultFolder m_which;

private:
    mutable QHash<QString, int> m_positions;
};

Result<StoreItemPtr> outOfRange()
{
    return Result<StoreItemPtr>::failure(QStringLiteral("no item at that position"));
}

class MaildirFolder : public OpenFolder
{
public:
    MaildirFolder(DefaultFolder which, const QString &root) : OpenFolder(which), m_root(root)
    {
        for (const char *sub : {"cur", "new"}) {
            QDir dir(root + QLatin1Char('/') + QLatin1String(sub));
            const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &name : names) {
                const bool isNew = qstrcmp(sub, "new") == 0;
                m_files.append({QLatin1String(sub) + QLatin1Char('/') + name, isNew});
            }
        }
        // Delivery order: Maildir names start with the delivery time.
        std::stable_sort(m_files.begin(), m_files.end(), [](const Entry &a, const Entry &b) {
            return a.path.mid(4) < b.path.mid(4);
        });
    }
    int count() const override { return static_cast<int>(m_files.size()); }
    bool concurrentReads() const override { return true; }
    QString idAt(int position) const override
    {
        // The unique part of the name: flags and the move from new/ to cur/ keep the ID.
        const QString name = m_files[position - 1].path.mid(4);
        return makeEntryId(m_which, name.section(QLatin1Char(':'), 0, 0));
    }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        const Entry &e = m_files[position - 1];
        const QString path = m_root + QLatin1Char('/') + e.path;
        auto bytes = readFile(path);
        if (!bytes)
            return Result<StoreItemPtr>::failure(bytes.error());
        auto message = mime::Message::parse(*bytes);
        if (!message)
            return Result<StoreItemPtr>::failure(message.error());
        MailState state;
        const QString info = e.path.section(QLatin1Char(':'), 1);
        const QString flags = info.startsWith(QLatin1String("2,")) ? info.mid(2) : QString();
        state.unread = e.isNew || !flags.contains(QLatin1Char('S'));
        state.flagged = flags.contains(QLatin1Char('F'));
        state.size = bytes->size();
        state.file = path;
        // Maildir names begin with the delivery time in seconds.
        bool isTime = false;
        const qint64 seconds = e.path.mid(4).section(QLatin1Char('.'), 0, 0).toLongLong(&isTime);
        state.deliveredSecs = isTime ? seconds : 0;
        return Result<StoreItemPtr>(
            std::make_unique<MimeItem>(std::move(*message), idAt(position), std::move(state)));
    }

private:
    struct Entry
    {
        QString path;
        bool isNew;
    };
    QString m_root;
    QList<Entry> m_files;
};

class MboxFolder : public OpenFolder
{
public:
    MboxFolder(DefaultFolder which, const QString &path) : OpenFolder(which), m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly) || m_file.size() == 0)
            return;
        m_data = m_file.map(0, m_file.size());
        if (!m_data)
            return;
        const qint64 size = m_file.size();
        const char *base = reinterpret_cast<const char *>(m_data);
        qint64 pos = 0;
        qint64 start = -1;
        while (pos < size) {
            const char *nl = static_cast<const char *>(memchr(base + pos, '\n', size - pos));
            const qint64 lineEnd = nl ? (nl - base) + 1 : size;
            if (lineEnd - pos >= 5 && memcmp(base + pos, "From ", 5) == 0) {
                if (start >= 0)
                    m_spans.append({start, pos - start});
                start = lineEnd;
            }
            pos = lineEnd;
        }
        if (start >= 0)
            m_spans.append({start, size - start});
    }
    bool isValid() const { return m_data != nullptr && !m_spans.isEmpty(); }
    int count() const override { return static_cast<int>(m_spans.size()); }
    bool concurrentReads() const override { return true; }
    QString idAt(int position) const override
    {
        return makeEntryId(m_which, QStringLiteral("mbox#%1").arg(position));
    }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        const Span s = m_spans[position - 1];
        const QByteArray bytes = QByteArray::fromRawData(
            reinterpret_cast<const char *>(m_data) + s.offset, static_cast<qsizetype>(s.length));
        auto message = mime::Message::parse(bytes);
        if (!message)
            return Result<StoreItemPtr>::failure(message.error());
        const QString status = message->header("Status");
        MailState state;
        state.unread = !status.contains(QLatin1Char('R'));
        state.flagged = message->header("X-Status").contains(QLatin1Char('F'));
        // Thunderbird keeps the read (0x1) and marked (0x4) flags in a header of its own.
        const QString mozilla = message->header("X-Mozilla-Status");
        bool isHex = false;
        const uint mozillaFlags = mozilla.toUInt(&isHex, 16);
        if (status.isEmpty() && isHex)
            state.unread = !(mozillaFlags & 0x1);
        if (isHex && (mozillaFlags & 0x4))
            state.flagged = true;
        state.size = s.length;
        return Result<StoreItemPtr>(
            std::make_unique<MimeItem>(std::move(*message), idAt(position), std::move(state)));
    }

private:
    struct Span
    {
        qint64 offset;
        qint64 length;
    };
    mutable QFile m_file;
    uchar *m_data = nullptr;
    QList<Span> m_spans;
};

// Every file of a source: the file itself, or the matching files of a folder in name order.
QStringList sourceFiles(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return {path};
    QDir dir(path);
    QStringList files;
    const QStringList names =
        dir.entryList({QLatin1String("*.") + suffix}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        files.append(dir.filePath(name));
    return files;
}

template <typename Record, typename ItemT> class ParsedFolder : public OpenFolder
{
public:
    using OpenFolder::OpenFolder;
    int count() const override { return static_cast<int>(m_records.size()); }
    QString idAt(int position) const override { return m_ids[position - 1]; }
    Result<StoreItemPtr> item(int position) const override
    {
        if (position < 1 || position > count())
            return outOfRange();
        return Result<StoreItemPtr>(
            std::make_unique<ItemT>(m_records[position - 1], m_ids[position - 1]));
    }

protected:
    void add(Record record, const QString &location)
    {
        m_records.append(std::move(record));
        m_ids.append(makeEntryId(m_which, location));
    }

private:
    QList<Record> m_records;
    QStringList m_ids;
};

class CalendarFolder : public ParsedFolder<ical::Component, CalendarItem>
{
public:
    CalendarFolder(DefaultFolder which, const QString &source, const QString &root,
                   ical::ComponentKind kind, CalendarCache &cache)
        : ParsedFolder(which)
    {
        for (const QString &file : sourceFiles(source, QStringLiteral("ics"))) {
            const QList<ical::Component> *components = cache.components(file);
            if (!components)
                continue;
            const QString rel = QDir(root).relativeFilePath(file);
            QHash<QString, int> seen;
            for (const ical::Component &c : *components) {
                if (c.kind() != kind)
                    continue;
                const QString uid = c.uid();
                const int n = seen[uid]++;
                add(c, rel + QLatin1Char('#') + uid + QLatin1Char('#') + QString::number(n));
            }
        }
    }
};

class ContactsFolder : public ParsedFolder<vcard::Card, ContactItem>
{
public:
    ContactsFolder(DefaultFolder which, const QString &source, const QString &root)
        : ParsedFolder(which)
    {
        for (const QString &file : sourceFiles(source, QStringLiteral("vcf"))) {
            auto bytes = readFile(file);
            if (!bytes)
                continue;
            const QString rel = QDir(root).relativeFilePath(file);
            int n = 0;
            for (vcard::Card &card : vcard::parseCards(*bytes))
                add(std::move(card), rel + QLatin1Char('#') + QString::number(n++));
        }
    }
};

// ---- session ----

class OpenFormatSession : public MailSession
{
public:
    OpenFormatSession(QString root, CalendarCache &cache) : m_root(std::move(root)), m_cache(cache)
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        auto folder = openFolder(which);
        if (!folder)
            return Result<std::shared_ptr<MailFolder>>::failure(folder.error());
        return Result<std::shared_ptr<MailFolder>>(std::shared_ptr<MailFolder>(*folder));
    }

    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        bool ok = false;
        const int number = entryId.left(8).toInt(&ok, 16);
        if (!ok || entryId.size() != 48)
            return Result<StoreItemPtr>::failure(QStringLiteral("not an entry ID of this store"));
        for (DefaultFolder which :
             {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
              DefaultFolder::Notes, DefaultFolder::Tasks}) {
            if (static_cast<int>(which) != number)
                continue;
            auto folder = openFolder(which);
            if (!folder)
                return Result<StoreItemPtr>::failure(folder.error());
            return (*folder)->itemById(entryId.toUpper());
        }
        return Result<StoreItemPtr>::failure(QStringLiteral("not an entry ID of this store"));
    }

private:
    // The entry of the store's folder named base, with or without one of the extensions.
    QString findEntry(const QString &base, const QStringList &extensions) const
    {
        const QDir dir(m_root);
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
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

    Result<std::shared_ptr<OpenFolder>> openFolder(DefaultFolder which)
    {
        using R = Result<std::shared_ptr<OpenFolder>>;
        if (auto it = m_folders.find(which); it != m_folders.end())
            return R(it->second);
        if (!QFileInfo(m_root).isDir())
            return R::failure(
                QStringLiteral("the mail store %1 is not a readable folder").arg(m_root));

        std::shared_ptr<OpenFolder> folder;
        switch (which) {
        case DefaultFolder::Inbox: {
            const QString path = findEntry(QStringLiteral("Inbox"), {QStringLiteral("mbox")});
            const QFileInfo info(path);
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no Inbox"));
            if (info.isDir()) {
                folder = std::make_shared<MaildirFolder>(which, path);
            } else {
                auto mbox = std::make_shared<MboxFolder>(which, path);
                if (!mbox->isValid() && info.size() > 0)
                    return R::failure(
                        QStringLiteral("the Inbox is neither a Maildir nor an mbox file"));
                folder = mbox;
            }
            break;
        }
        case DefaultFolder::Contacts: {
            const QString path = findEntry(QStringLiteral("Contacts"), {QStringLiteral("vcf")});
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no Contacts"));
            folder = std::make_shared<ContactsFolder>(which, path, m_root);
            break;
        }
        case DefaultFolder::Calendar:
        case DefaultFolder::Tasks:
        case DefaultFolder::Notes: {
            const QString base = which == DefaultFolder::Calendar ? QStringLiteral("Calendar")
                                 : which == DefaultFolder::Tasks  ? QStringLiteral("Tasks")
                                                                  : QStringLiteral("Notes");
            QString path = findEntry(base, {QStringLiteral("ics")});
            if (path.isEmpty() && which != DefaultFolder::Calendar)
                path = findEntry(QStringLiteral("Calendar"), {QStringLiteral("ics")});
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no %1").arg(base));
            const ical::ComponentKind kind =
                which == DefaultFolder::Calendar ? ical::ComponentKind::Event
                : which == DefaultFolder::Tasks  ? ical::ComponentKind::Todo
                                                 : ical::ComponentKind::Journal;
            folder = std::make_shared<CalendarFolder>(which, path, m_root, kind, m_cache);
            break;
        }
        }
        m_folders[which] = folder;
        return R(folder);
    }

    QString m_root;
    CalendarCache &m_cache;
    std::map<DefaultFolder, std::shared_ptr<OpenFolder>> m_folders;
};

} // namespace

Status CheckStoreFolder(const QString &path)
{
    if (path.isEmpty())
        return Status::failure(QStringLiteral("No mail store is set."));
    const QFileInfo info(path);
    if (!info.exists())
        return Status::failure(
            QStringLiteral("There is no mail store at %1: nothing is there.").arg(path));
    if (!info.isDir())
        return Status::failure(
            QStringLiteral("The mail store %1 is not a folder of mail, calendar and contact files.")
                .arg(path));
    if (!info.isReadable() || !info.isExecutable())
        return Status::failure(QStringLiteral("The mail store %1 cannot be read.").arg(path));
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    static const QStringList kEntries = {QStringLiteral("Inbox"),    QStringLiteral("Inbox.mbox"),
                                         QStringLiteral("Calendar"), QStringLiteral("Calendar.ics"),
                                         QStringLiteral("Contacts"), QStringLiteral("Contacts.vcf"),
                                         QStringLiteral("Tasks"),    QStringLiteral("Tasks.ics"),
                                         QStringLiteral("Notes"),    QStringLiteral("Notes.ics")};
    for (const QString &name : names) {
        if (kEntries.contains(name, Qt::CaseInsensitive))
            return Status::success();
    }
    return Status::failure(
        QStringLiteral("The mail store %1 holds none of Inbox, Calendar, Contacts, Tasks or Notes.")
            .arg(path));
}

OpenFormatClient::OpenFormatClient(std::function<QString()> storePath)
    : m_storePath(std::move(storePath)), m_calendars(std::make_unique<CalendarCache>())
{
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
    return R(std::make_unique<OpenFormatSession>(root, *m_calendars));
}

} // namespace sonavell
