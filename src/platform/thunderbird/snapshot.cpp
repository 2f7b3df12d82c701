#include "platform/thunderbird/snapshot.h"

#include "common/filehelpers.h"
#include "platform/filestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::thunderbird {

namespace {

// The files SQLite reads beside a database: the write-ahead log and the rollback journal. The
// "-shm" index is left behind: it is rebuilt from the log when the copy is opened.
constexpr std::array<const char *, 3> kParts = {"", "-wal", "-journal"};
constexpr int kAttempts = 5;
constexpr auto kPause = std::chrono::milliseconds(100);
// Far above any address book or calendar a person keeps, far below what would exhaust memory.
constexpr int kMaxValueBytes = 64 * 1024 * 1024;
constexpr int kMaxSqlBytes = 64 * 1024;
constexpr QByteArrayView kHeader("SQLite format 3\0", 16);

using Stamps = std::array<FileStamp, kParts.size()>;

Stamps stampsOf(const QString &path)
{
    Stamps s;
    for (size_t i = 0; i < kParts.size(); ++i)
        s[i] = FileStamp::of(path + QLatin1String(kParts[i]));
    return s;
}

// Far above any address book or calendar database with its log, far below what would fill a
// temporary folder.
constexpr qint64 kMaxFileBytes = 1LL << 30;

// Copies the file's bytes as far as the size it had when opened, with plain reads: no lock is
// taken and nothing is written to it. Only a regular file is read, so that a log that is a FIFO
// or a link to a device neither blocks nor copies without end. The copy is made new, never
// through something already in its place, and a copy that cannot be finished is removed.
Status copyFile(const QString &from, const QString &to)
{
    const QString shown = QDir::toNativeSeparators(from);
    auto in = RegularFile::open(from);
    if (!in)
        return Status::failure(QStringLiteral("Cannot read %1: %2").arg(shown, in.error()));
    if (in->size() > kMaxFileBytes)
        return Status::failure(QStringLiteral("Cannot read %1: it is larger than %2 MB")
                                   .arg(shown)
                                   .arg(kMaxFileBytes >> 20));
    const QByteArray target = QFile::encodeName(to);
    const int out =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return Status::failure(QStringLiteral("Cannot write %1: %2")
                                   .arg(to, QString::fromLocal8Bit(std::strerror(errno))));
    QString error;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < in->size() && error.isEmpty();) {
        const ssize_t n =
            ::pread(in->descriptor(), buffer.data(),
                    size_t(std::min<qint64>(buffer.size(), in->size() - done)), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = QStringLiteral("Cannot read %1: %2")
                        .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        // Shorter than it was: the changed stamp has the copy taken again.
        if (n <= 0)
            break;
        for (ssize_t written = 0; written < n && error.isEmpty();) {
            const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                error = QStringLiteral("Cannot write %1: %2")
                            .arg(to, QString::fromLocal8Bit(std::strerror(w < 0 ? errno : ENOSPC)));
            else
                written += w;
        }
        done += n;
    }
    if (::close(out) != 0 && error.isEmpty())
        error = QStringLiteral("Cannot write %1: %2")
                    .arg(to, QString::fromLocal8Bit(std::strerror(errno)));
    if (error.isEmpty())
        return Status::success();
    ::unlink(target.constData());
    return Status::failure(error);
}

QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

const QLatin1String kFolderPrefix("sonavell-snapshot-");

// Named with the process's id, so that a folder whose process is gone can be told apart from
// one in use by another run.
QString folderTemplate()
{
    return QDir::tempPath() + QLatin1Char('/') + kFolderPrefix + QString::number(::getpid()) +
           QStringLiteral("-XXXXXX");
}

// The process that made a folder of that name, or 0 when the name is not one of ours.
pid_t ownerOf(QStringView name)
{
    if (!name.startsWith(kFolderPrefix))
        return 0;
    const QStringView rest = name.sliced(kFolderPrefix.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    bool ok = false;
    const qint64 pid = dash > 0 ? rest.first(dash).toLongLong(&ok) : 0;
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

// A private folder (QTemporaryDir makes it 0700 and removes it with its contents) and the
// connection to the copy in it.
struct Copy
{
    QTemporaryDir dir{folderTemplate()};
    sqlite3 *db = nullptr;

    Copy() = default;
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;
    ~Copy()
    {
        if (db)
            sqlite3_close_v2(db);
    }
};

// Opens the copy named file in data's folder: read-write, so that SQLite replays a log or
// rolls back a hot journal there, then query-only with limits against a hostile file.
Status openCopy(Copy &data, const QString &file, const QString &shownName)
{
    QFile head(file);
    if (!head.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Cannot read the copy of %1").arg(shownName));
    const QByteArray header = head.read(kHeader.size());
    const bool hasLog = QFileInfo::exists(file + QLatin1String("-wal"));
    // A database in WAL mode may keep even its first page in the log alone.
    if (!(header.isEmpty() && hasLog) && QByteArrayView(header) != kHeader)
        return Status::failure(
            QStringLiteral("Not a SQLite database: %1 (its header is not SQLite's)")
                .arg(shownName));
    head.close();

    const QByteArray name = QFile::encodeName(file);
    const int rc = sqlite3_open_v2(name.constData(), &data.db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return Status::failure(
            QStringLiteral("Cannot open %1: %2").arg(shownName, sqliteError(data.db)));
    sqlite3 *db = data.db;
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    // A file's schema must not run code of its own: no triggers, no views, no functions with
    // side effects called from its schema, no writes to the schema table.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Reading the schema is the first read: it replays the log or rolls back the journal.
    char *message = nullptr;
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &message) !=
        SQLITE_OK) {
        const QString reason = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        return Status::failure(QStringLiteral("Cannot read %1: %2").arg(shownName, reason));
    }
    if (sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Status::failure(
            QStringLiteral("Cannot open %1: %2").arg(shownName, sqliteError(db)));
    return Status::success();
}

template <typename T> std::unique_ptr<T> newCopy(QString *error)
{
    // A run that was killed left its copies behind; the first copy of this run clears them.
    static std::once_flag cleared;
    std::call_once(cleared, [] { (void)DatabaseSnapshot::clearStaleCopies(); });
    auto data = std::make_unique<T>();
    if (!data->dir.isValid()) {
        *error = QStringLiteral("Cannot make a private folder for a database copy: %1")
                     .arg(data->dir.errorString());
        return nullptr;
    }
    return data;
}

} // namespace

struct DatabaseSnapshot::Data : Copy
{
};

DatabaseSnapshot::DatabaseSnapshot(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
DatabaseSnapshot::DatabaseSnapshot(DatabaseSnapshot &&) noexcept = default;
DatabaseSnapshot &DatabaseSnapshot::operator=(DatabaseSnapshot &&) noexcept = default;
DatabaseSnapshot::~DatabaseSnapshot() = default;

sqlite3 *DatabaseSnapshot::handle() const
{
    return m_data ? m_data->db : nullptr;
}

Result<DatabaseSnapshot> DatabaseSnapshot::take(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        return Result<DatabaseSnapshot>::failure(
            QStringLiteral("The database %1 does not exist").arg(shown));
    if (!info.isFile())
        return Result<DatabaseSnapshot>::failure(
            QStringLiteral("The database %1 is not a file").arg(shown));

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kPause);
        QString error;
        auto data = newCopy<Data>(&error);
        if (!data)
            return Result<DatabaseSnapshot>::failure(error);
        const QString copy = data->dir.filePath(QStringLiteral("copy.sqlite"));
        const Stamps before = stampsOf(path);
        if (!before[0].exists())
            return Result<DatabaseSnapshot>::failure(
                QStringLiteral("The database %1 does not exist").arg(shown));
        for (size_t i = 0; i < kParts.size(); ++i) {
            if (!before[i].exists())
                continue;
            const QLatin1String suffix(kParts[i]);
            const Status copied = copyFile(path + suffix, copy + suffix);
            // A log or journal removed while copying is a change, met by trying again.
            if (!copied && (i == 0 || QFileInfo::exists(path + suffix)))
                return Result<DatabaseSnapshot>::failure(copied.error());
        }
        if (stampsOf(path) != before)
            continue;
        const Status opened = openCopy(*data, copy, shown);
        if (!opened)
            return Result<DatabaseSnapshot>::failure(opened.error());
        return DatabaseSnapshot(std::move(data));
    }
    return Result<DatabaseSnapshot>::failure(
        QStringLiteral("The database %1 kept changing while it was copied (%2 tries)")
            .arg(shown)
            .arg(kAttempts));
}

int DatabaseSnapshot::clearStaleCopies()
{
    const QString temp = QDir::tempPath();
    int cleared = 0;
    const QStringList names =
        QDir(temp).entryList({kFolderPrefix + QLatin1Char('*')},
                             QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const pid_t owner = ownerOf(name);
        // Only a process known to be gone: one that lives, or that we may not ask about,
        // may be using its copy.
        if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        const QString path = temp + QLatin1Char('/') + name;
        // Only a folder of our own, itself and not a link to one elsewhere.
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (QDir(path).removeRecursively())
            ++cleared;
    }
    return cleared;
}

Result<DatabaseSnapshot> DatabaseSnapshot::fromBytes(const QByteArray &file)
{
    QString error;
    auto data = newCopy<Data>(&error);
    if (!data)
        return Result<DatabaseSnapshot>::failure(error);
    const QString copy = data->dir.filePath(QStringLiteral("copy.sqlite"));
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return Result<DatabaseSnapshot>::failure(
            QStringLiteral("Cannot write %1: %2").arg(copy, out.errorString()));
    out.close();
    const Status opened = openCopy(*data, copy, QStringLiteral("the given bytes"));
    if (!opened)
        return Result<DatabaseSnapshot>::failure(opened.error());
    return DatabaseSnapshot(std::move(data));
}

} // namespace sonavell::thunderbird
