/*
 * Finds the mail, contacts and calendars KMail keeps on disk by reading Akonadi resource settings
 * files in the user's config folder, and opens them as a mail session. locate does the search: for
 * each kind it tries the resources of one type, the preferred one first, reads each settings
 * file's General/Path the way KConfig would, and falls back to a default folder only when the
 * settings name no Path. Every resource it rejects is recorded with its reason. The resulting
 * Located feeds both the public queries and KMailSession, which opens the Inbox as a Maildir and
 * the other kinds as file folders and turns entry ids back into items.
 */
#include "platform/kmail/kmailstore.h"

#include "platform/openstore/entryid.h"
#include "platform/openstore/filefolder.h"
#include "platform/openstore/maildirfolder.h"
#include "platform/openstore/storefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>

#include <sys/stat.h>

namespace sonavell {

using namespace openstore;

namespace {

// Settings files are a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxSettingsSize = 1024 * 1024;

// A settings file read whole: never a FIFO or a folder, never without bound.
Result<QByteArray> readSettings(const QString &path)
{
    // The size is taken with fstat on the opened descriptor, so the size checked is that of the
    // file that is then read.
    const Fd fd(path);
    if (!fd.ok())
        return Result<QByteArray>::failure(fd.error());
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Result<QByteArray>::failure(QStringLiteral("the file cannot be examined"));
    // Anything over 1 MiB is refused before a byte is read, so the read is bounded by the limit.
    if (st.st_size > kMaxSettingsSize)
        return Result<QByteArray>::failure(QStringLiteral("the file is too large for settings"));
    return readAt(fd.get(), 0, st.st_size);
}

// KConfig's escapes in a value; "\;" and "\," stay, as KConfig keeps them for lists.
QByteArray unescape(QByteArrayView value)
{
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash that is the last byte is kept as written.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // i now points at the escape letter; each case consumes it, and \x also consumes its two
        // hex digits.
        const char e = value[++i];
        bool hex = false;
        switch (e) {
        case 's':
            out += ' ';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            // \x needs two more bytes after the x: in "\x41", with i at the x (1), 3 < 4 holds,
            // "41" parses to 0x41 and i moves onto the last digit. With too few bytes or non-hex
            // digits, "\x" is kept and the following bytes are copied on later passes.
            if (i + 2 < value.size()) {
                const int byte = value.sliced(i + 1, 2).toByteArray().toInt(&hex, 16);
                if (hex) {
                    out += char(byte);
                    i += 2;
                }
            }
            if (!hex)
                out += "\\x";
            break;
        // Any other escape, \; and \, among them, keeps both the backslash and its character.
        default:
            out += '\\';
            out += e;
        }
    }
    return out;
}

struct SettingsValue
{
    QByteArray text;
    bool expand = false; // written as Key[$e]=
};

// The value of key in group as KConfig reads it: the file's last entry counts; localised
// entries are passed over and one marked deleted removes the key.
std::optional<SettingsValue> settingsValue(const QByteArray &file, QByteArrayView group,
                                           QByteArrayView key)
{
    std::optional<SettingsValue> found;
    bool inGroup = false;
    // A header such as "[General]" opens the group, and so does one followed by options, such as
    // "[General][$i]".
    const QByteArray header = '[' + group.toByteArray() + ']';
    for (const QByteArray &rawLine : file.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Every header ends the current group, so entries under another group are ignored
            // until this one's header appears again.
            inGroup = line == header || line.startsWith(header + "[$");
            continue;
        }
        // The name is what precedes the first '=', so the value may itself contain '='; lines
        // without '=' are ignored.
        const qsizetype eq = line.indexOf('=');
        if (!inGroup || eq < 0)
            continue;
        QByteArrayView name = QByteArrayView(line).first(eq).trimmed();
        QByteArray flags;
        bool localised = false;
        // Bracketed suffixes are stripped from the right: for "Path[de][$e]" the "$e" option adds
        // flag e, "de" marks the entry localised, and "Path" is the name left.
        while (name.endsWith(']')) {
            const qsizetype open = name.lastIndexOf('[');
            // A ']' with no '[' before it stops the stripping; the name then still ends in ']' and
            // matches no plain key.
            if (open < 0)
                break;
            const QByteArrayView option = name.sliced(open + 1, name.size() - open - 2);
            if (option.startsWith('$'))
                flags += option.sliced(1).toByteArray();
            else
                localised = true;
            name = name.first(open).trimmed();
        }
        if (name != key || localised)
            continue;
        // Each later entry overwrites found, so the last one wins; a [$d] entry clears any earlier
        // value, and an entry after it can set the key again.
        if (flags.contains('d'))
            found.reset();
        else
            found = SettingsValue{unescape(QByteArrayView(line).sliced(eq + 1).trimmed()),
                                  flags.contains('e')};
    }
    return found;
}

bool isNameChar(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// KConfig's "$e" expansion, but only of the user's own folders: no other variable and never a
// command, whatever the file asks for.
Result<QString> expandFolders(const QString &value, const UserFolders &user)
{
    QString out;
    for (qsizetype i = 0; i < value.size();) {
        // A '$' that is the last character is copied as is.
        if (value[i] != QLatin1Char('$') || i + 1 == value.size()) {
            out += value[i++];
            continue;
        }
        const QChar next = value[i + 1];
        // "$$" stands for one literal dollar sign.
        if (next == QLatin1Char('$')) {
            out += next;
            i += 2;
            continue;
        }
        // "$(" asks KConfig to run a command; the whole value is refused instead of being copied.
        if (next == QLatin1Char('('))
            return Result<QString>::failure(QStringLiteral("it asks for a command to be run"));
        QString name;
        if (next == QLatin1Char('{')) {
            const qsizetype close = value.indexOf(QLatin1Char('}'), i + 2);
            if (close < 0)
                return Result<QString>::failure(QStringLiteral("it has an unclosed ${"));
            name = value.mid(i + 2, close - i - 2);
            i = close + 1;
        } else {
            qsizetype end = i + 1;
            while (end < value.size() && isNameChar(value[end]))
                ++end;
            // A '$' followed by no name character, such as "$-", is copied as a plain character.
            if (end == i + 1) {
                out += value[i++];
                continue;
            }
            name = value.mid(i + 1, end - i - 1);
            i = end;
        }
        // Only HOME, XDG_DATA_HOME and XDG_CONFIG_HOME map to folders; any other name, "${}"
        // included, or one of these whose folder is empty, fails the whole value. With home
        // "/home/u", "${HOME}/Mail" gives "/home/u/Mail".
        const QString folder = name == QLatin1String("HOME")              ? user.home
                               : name == QLatin1String("XDG_DATA_HOME")   ? user.dataHome
                               : name == QLatin1String("XDG_CONFIG_HOME") ? user.configHome
                                                                          : QString();
        if (folder.isEmpty())
            return Result<QString>::failure(
                QStringLiteral("it names $%1, which is not expanded").arg(name));
        out += folder;
    }
    return Result<QString>(out);
}

// The absolute, local path a settings value names.
Result<QString> settingsPath(const SettingsValue &setting, const UserFolders &user)
{
    using R = Result<QString>;
    // A NUL is refused while the value is still bytes, so no path built from it can hold one.
    if (setting.text.contains('\0'))
        return R::failure(QStringLiteral("its Path holds a NUL character"));
    QString value = QString::fromUtf8(setting.text);
    // Expansion comes before the URL and ~ handling, so an expanded value still passes through
    // both.
    if (setting.expand) {
        auto expanded = expandFolders(value, user);
        if (!expanded)
            return R::failure(QStringLiteral("its Path cannot be used: ") + expanded.error());
        value = *expanded;
    }
    if (value.isEmpty())
        return R::failure(QStringLiteral("its Path is empty"));
    if (value.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(value);
        const QString host = url.host();
        if (!url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost")))
            return R::failure(QStringLiteral("its Path %1 is not a local file").arg(value));
        value = url.toLocalFile();
    } else if (value.contains(QLatin1String("://"))) {
        return R::failure(QStringLiteral("its Path %1 is not a local file").arg(value));
    }
    // Only "~" and "~/..." expand; "~user/..." is left and then fails as not absolute.
    if (value == QLatin1String("~") || value.startsWith(QLatin1String("~/"))) {
        if (user.home.isEmpty())
            return R::failure(QStringLiteral("its Path starts with ~ and the home is unknown"));
        value = user.home + value.mid(1);
    }
    if (!QDir::isAbsolutePath(value))
        return R::failure(QStringLiteral("its Path %1 is not an absolute path").arg(value));
    // cleanPath collapses "..", doubled slashes and a trailing slash, so "/home/u/../u/Mail/"
    // gives "/home/u/Mail".
    return R(QDir::cleanPath(value));
}

// The path a resource's settings name: nullopt when they name none, so the resource's default
// applies.
Result<std::optional<QString>> configuredPath(const QString &rcFile, const UserFolders &user)
{
    using R = Result<std::optional<QString>>;
    const auto file = readSettings(rcFile);
    if (!file)
        return R::failure(QStringLiteral("the settings cannot be read: ") + file.error());
    // No General/Path entry, or one marked deleted, means the default applies; a Path that is
    // present but unusable fails instead.
    const auto setting = settingsValue(*file, "General", "Path");
    if (!setting)
        return R(std::nullopt);
    auto path = settingsPath(*setting, user);
    if (!path)
        return R::failure(path.error());
    return R(std::optional<QString>(*path));
}

struct Resource
{
    QString id; // akonadi_<type>_resource_<n>
    QString rcFile;
};

// The resources of a type that have settings, in the order Akonadi numbers them.
QList<Resource> resourcesOf(const UserFolders &user, QLatin1String type)
{
    // For type "maildir", "akonadi_maildir_resource_12rc" has number "12" and gives id
    // "akonadi_maildir_resource_12".
    const QString prefix = QStringLiteral("akonadi_%1_resource_").arg(type);
    QList<std::pair<QString, Resource>> found;
    const QDir config(user.configHome);
    // Folders and FIFOs too: one that stands where settings should is told, not missed.
    for (const QString &name :
         config.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(prefix) || !name.endsWith(QLatin1String("rc")))
            continue;
        const QString number = name.mid(prefix.size(), name.size() - prefix.size() - 2);
        // Names whose middle is empty or not all digits, such as
        // "akonadi_maildir_resource_2.bakrc", are not resources.
        if (number.isEmpty() || !std::all_of(number.cbegin(), number.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            continue;
        // By length first: numbers of any size sort as numbers.
        found.append({number, Resource{name.chopped(2), config.filePath(name)}});
    }
    // Comparing length and then text orders "2" before "10" and "10" before "11" without
    // converting to an integer.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size()
                                                : a.first < b.first;
    });
    QList<Resource> resources;
    for (const auto &entry : found)
        resources.append(entry.second);
    return resources;
}

// The resource that KMail keeps its local folders in, when its settings say.
QString defaultMailResource(const UserFolders &user)
{
    // A missing or unreadable file only means that no resource is preferred.
    const auto file = readSettings(user.configHome + QStringLiteral("/specialmailcollectionsrc"));
    if (!file)
        return {};
    const auto value = settingsValue(*file, "SpecialCollections", "DefaultResourceId");
    return value ? QString::fromUtf8(value->text) : QString();
}

bool isMaildir(const QString &path)
{
    // A folder with cur or new below it counts as a Maildir; tmp is not required.
    return QFileInfo(path).isDir() && (QFileInfo(path + QStringLiteral("/cur")).isDir() ||
                                       QFileInfo(path + QStringLiteral("/new")).isDir());
}

// What was found, with why each resource's files were passed over.
struct Located
{
    KMailFolders folders;
    std::map<DefaultFolder, QList<SkippedFile>> passedOver; // Calendar stands for all three
};

using Take = std::function<Result<QString>(const QString &root)>;

// What take makes of the first usable folder that the resources' settings name, the preferred
// resource first; of the default folder when there are no settings, or they name none. Settings
// that name an unusable path are passed over, not read as the default: the user chose another.
QString firstFolder(const UserFolders &user, QLatin1String type, const QString &fallback,
                    const QString &preferred, const Take &take, QList<SkippedFile> &passedOver)
{
    // stable_partition moves the preferred resource to the front and keeps the rest in Akonadi's
    // order; an empty preferred id matches no resource, so nothing moves.
    QList<Resource> resources = resourcesOf(user, type);
    std::stable_partition(resources.begin(), resources.end(),
                          [&](const Resource &r) { return r.id == preferred; });
    // With no resources at all, one entry without a settings file is added, so the fallback folder
    // is still tried.
    if (resources.isEmpty())
        resources.append(Resource{});
    for (const Resource &resource : resources) {
        const auto path = resource.rcFile.isEmpty() ? Result<std::optional<QString>>(std::nullopt)
                                                    : configuredPath(resource.rcFile, user);
        // Unreadable settings or an unusable Path skip the resource; they never fall back to the
        // default.
        if (!path) {
            passedOver.append({resource.rcFile, path.error()});
            continue;
        }
        const QString root = path->value_or(fallback);
        const auto found = take(root);
        if (found)
            return *found;
        // The record names the settings file, or the folder that was tried when there was none.
        passedOver.append({resource.rcFile.isEmpty() ? root : resource.rcFile, found.error()});
    }
    // Empty when no candidate works; every caller reads an empty string as absent.
    return {};
}

Located locate(const UserFolders &user)
{
    Located located;
    KMailFolders &folders = located.folders;

    // The Inbox of the local folders; accounts' mail on servers lives only in Akonadi's cache.
    folders.inbox = firstFolder(
        user, QLatin1String("maildir"), user.dataHome + QStringLiteral("/local-mail"),
        defaultMailResource(user),
        [](const QString &root) {
            const QString inbox = root + QStringLiteral("/inbox");
            return isMaildir(inbox) ? Result<QString>(inbox)
                                    : Result<QString>::failure(
                                          QStringLiteral("there is no Maildir %1").arg(inbox));
        },
        located.passedOver[DefaultFolder::Inbox]);

    // Contact groups (.ctg) are left out by taking only the .vcf files; sub-folders are other
    // address books.
    folders.contacts = firstFolder(
        user, QLatin1String("contacts"), user.dataHome + QStringLiteral("/contacts"), {},
        [](const QString &root) {
            return QFileInfo(root).isDir() ? Result<QString>(root)
                                           : Result<QString>::failure(
                                                 QStringLiteral("there is no folder %1").arg(root));
        },
        located.passedOver[DefaultFolder::Contacts]);

    // Calendar resources have no default file: each names its own.
    QList<SkippedFile> &calendarsPassedOver = located.passedOver[DefaultFolder::Calendar];
    // Single-file (ical) resources are gathered first, then folder (icaldir) ones; each needs a
    // Path that exists and is of the matching kind.
    for (const bool folder : {false, true}) {
        const QLatin1String type = folder ? QLatin1String("icaldir") : QLatin1String("ical");
        for (const Resource &resource : resourcesOf(user, type)) {
            const auto path = configuredPath(resource.rcFile, user);
            // info is only examined once a path is known, because the earlier cases set why first.
            const QFileInfo info(path && *path ? **path : QString());
            QString why;
            if (!path)
                why = path.error();
            else if (!*path)
                why = QStringLiteral("it names no Path");
            else if (!info.exists())
                why = QStringLiteral("%1 is not there").arg(**path);
            else if (info.isDir() != folder)
                why = folder ? QStringLiteral("%1 is not a folder").arg(**path)
                             : QStringLiteral("%1 is a folder, not a calendar file").arg(**path);
            if (!why.isEmpty()) {
                calendarsPassedOver.append({resource.rcFile, why});
                continue;
            }
            QStringList &list = folder ? folders.calendarFolders : folders.calendars;
            // Two resources naming the same path list it once.
            if (!list.contains(**path))
                list.append(**path);
        }
    }
    // A file that is also read as one of a calendar folder's would list its items twice.
    folders.calendars.removeIf([&](const QString &file) {
        // Only .ics files whose own directory is one of the calendar folders are dropped; a file
        // in a sub-folder of one stays.
        return file.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive) &&
               folders.calendarFolders.contains(QFileInfo(file).path());
    });
    return located;
}

QString nothingThere(const UserFolders &user, const Located &located)
{
    QString sentence = QStringLiteral("No mail, contacts or calendar of KMail was found: neither "
                                      "the settings in %1 nor the defaults under %2 lead to any.")
                           .arg(user.configHome, user.dataHome);
    // The first kind with a recorded reason, in the map's order of DefaultFolder, adds that reason
    // to the sentence.
    for (const auto &[folder, passedOver] : located.passedOver) {
        if (!passedOver.isEmpty())
            return sentence + QStringLiteral(" %1: %2.")
                                  .arg(passedOver.front().file, passedOver.front().reason);
    }
    return sentence;
}

QStringList sourcesOf(const KMailFolders &folders, DefaultFolder which)
{
    if (which == DefaultFolder::Contacts)
        return folders.contacts.isEmpty() ? QStringList() : QStringList{folders.contacts};
    // Every kind other than Contacts, the Inbox included, lists the calendar files and then the
    // calendar folders.
    return folders.calendars + folders.calendarFolders;
}

class KMailSession : public MailSession
{
public:
    KMailSession(Located located, ParsedFiles &parsed, std::shared_ptr<SkipLog> skipped,
                 std::shared_ptr<ListingCache> cache)
        : m_located(std::move(located)), m_parsed(parsed), m_skipped(std::move(skipped)),
          m_cache(std::move(cache))
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        // The log for this kind is restarted before the checks, and restarted again with the
        // folder's skipped files once it opens.
        m_skipped->restart(which);
        if (auto there = present(which); !there)
            return R::failure(there.error());
        const QList<SkippedFile> &passedOver = passedOverFor(which);
        if (which == DefaultFolder::Inbox) {
            m_skipped->restart(which, passedOver);
            return R(std::make_shared<MaildirFolder>(which, m_located.folders.inbox, m_skipped,
                                                     m_cache));
        }
        // Contacts and calendar kinds are listed from their files; files the listing could not use
        // are logged after those the settings passed over.
        auto listed = listFileFolder(which, sourcesOf(m_located.folders, which), recordsOf(which),
                                     m_parsed, m_cache);
        if (!listed)
            return R::failure(listed.error());
        m_skipped->restart(which, passedOver + listed->skipped);
        return R(std::move(listed->folder));
    }

    // The item as the files are now: renamed mail is found by its unique name, changed files
    // are read again, and a gone item never answers with another.
    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        // The id is upper-cased before parsing and lookup, so any letter case finds the same item.
        const QString upper = entryId.toUpper();
        const auto id = parseId(upper);
        if (!id)
            return Result<StoreItemPtr>::failure(kNotOurId);
        if (auto there = present(id->folder); !there)
            return Result<StoreItemPtr>::failure(there.error());
        if (id->folder == DefaultFolder::Inbox) {
            // Only Name-scheme ids resolve in the Inbox; any other scheme answers kGone.
            if (id->scheme != IdScheme::Name)
                return Result<StoreItemPtr>::failure(kGone);
            // The locator is built on the first Inbox lookup and kept for later ones.
            if (!m_maildir)
                m_maildir = std::make_unique<MaildirLocator>(id->folder, m_located.folders.inbox);
            return m_maildir->item(id->payload);
        }
        // Indexing the map creates an empty index for a kind on its first lookup, and it is kept
        // across lookups.
        return currentFileItem(m_fileIndexes[id->folder], id->folder,
                               sourcesOf(m_located.folders, id->folder), recordsOf(id->folder),
                               m_parsed, upper);
    }

private:
    const QList<SkippedFile> &passedOverFor(DefaultFolder which)
    {
        // Every kind that is neither Inbox nor Contacts shares the list recorded under Calendar.
        const bool calendar = which != DefaultFolder::Inbox && which != DefaultFolder::Contacts;
        return m_located.passedOver[calendar ? DefaultFolder::Calendar : which];
    }

    Status present(DefaultFolder which)
    {
        const bool there = which == DefaultFolder::Inbox
                               ? !m_located.folders.inbox.isEmpty()
                               : !sourcesOf(m_located.folders, which).isEmpty();
        if (there)
            return Status::success();
        const QString what = which == DefaultFolder::Inbox      ? QStringLiteral("local Inbox")
                             : which == DefaultFolder::Contacts ? QStringLiteral("contacts folder")
                                                                : QStringLiteral("calendar");
        const QList<SkippedFile> &passedOver = passedOverFor(which);
        if (passedOver.isEmpty())
            return Status::failure(QStringLiteral("KMail has no %1").arg(what));
        // Only the first passed-over resource and its reason are named in the message.
        return Status::failure(QStringLiteral("KMail has no %1: %2: %3")
                                   .arg(what, passedOver.front().file, passedOver.front().reason));
    }

    Located m_located;
    ParsedFiles &m_parsed;
    std::shared_ptr<SkipLog> m_skipped;
    std::shared_ptr<ListingCache> m_cache;
    // Built lazily by itemFromId; null until the first Inbox lookup.
    std::unique_ptr<MaildirLocator> m_maildir;
    // One index per kind, kept across itemFromId calls.
    std::map<DefaultFolder, FileFolderIndex> m_fileIndexes;
};

} // namespace

bool KMailFolders::empty() const
{
    return inbox.isEmpty() && contacts.isEmpty() && calendars.isEmpty() &&
           calendarFolders.isEmpty();
}

KMailFolders FindKMailFolders(const UserFolders &user)
{
    return locate(user).folders;
}

Result<QList<DefaultFolder>> KMailFoldersPresent(const UserFolders &user)
{
    using R = Result<QList<DefaultFolder>>;
    const Located located = locate(user);
    const KMailFolders &folders = located.folders;
    // Finding nothing fails with the explaining sentence instead of returning an empty list.
    if (folders.empty())
        return R::failure(nothingThere(user, located));
    QList<DefaultFolder> present;
    // Kinds come in the order Inbox, Calendar, Contacts, Tasks, Notes; Tasks and Notes are present
    // exactly when a calendar is.
    const bool calendar = !folders.calendars.isEmpty() || !folders.calendarFolders.isEmpty();
    if (!folders.inbox.isEmpty())
        present.append(DefaultFolder::Inbox);
    if (calendar)
        present.append(DefaultFolder::Calendar);
    if (!folders.contacts.isEmpty())
        present.append(DefaultFolder::Contacts);
    if (calendar)
        present += {DefaultFolder::Tasks, DefaultFolder::Notes};
    return R(present);
}

KMailClient::KMailClient(std::function<UserFolders()> user, std::shared_ptr<ListingCache> cache)
    : m_user(std::move(user)), m_parsed(std::make_unique<ParsedFiles>()),
      m_skipped(std::make_shared<SkipLog>()), m_cache(std::move(cache))
{
}

KMailClient::~KMailClient() = default;

Result<std::unique_ptr<MailSession>> KMailClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    // Only the "MAPI" namespace is served; any other name fails before the folders are searched.
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    // The user folders are asked for and searched afresh at each call, so every session sees the
    // files as they are at that moment.
    const UserFolders user = m_user();
    Located located = locate(user);
    if (located.folders.empty())
        return R::failure(nothingThere(user, located));
    // Every session shares the client's ParsedFiles, SkipLog and cache; the ParsedFiles is passed
    // by reference and belongs to the client.
    return R(std::make_unique<KMailSession>(std::move(located), *m_parsed, m_skipped, m_cache));
}

QList<SkippedFile> KMailClient::skippedFiles() const
{
    // The skipped files come from the one log shared by every session this client opened.
    return m_skipped->all();
}

} // namespace sonavell
