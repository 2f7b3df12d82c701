// Big but honest stores: a mail with a 10 MB header line, a mail with a 200 MB attachment, a
// calendar of 100,000 events and a Maildir of 50,000 mails. Hostile ones: address groups nested
// 50,000 deep behind an unclosed < or quote, a calendar nesting 300,000 components begun with
// parameters, an mbox mail with a 2 MB header line, values that grow as their case is mapped,
// and a mail with a 10 MB subject. A Thunderbird profile of 100,006 contacts. For each, the time
// and peak memory, beside the input's size, to list the headers as the tree does and to read
// every item's details as the inspector does. Each measurement runs in a child process of its
// own, so one case's peak cannot hide the next.
//
//   bench_hostile [--keep DIR] [STORE...]   makes the stores (in DIR if given, kept there for
//       the next run) and measures them, or only the stores named (long-header, attachment,
//       calendar, maildir, address-groups, begin-params, mbox-long-line, case-mail,
//       case-meeting, long-subject, tb-contacts)
//   bench_hostile --case list|details TYPE STORE   one measurement, as the children run it
#include "benchstore.h"

#include "common/itemarray.h"
#include "common/valuetext.h"
#include "items/headerloaders.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "platform/mailclient.h"
#include "platform/processsetup.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>

#include <spawn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char **environ;

using namespace sonavell;

namespace {

// ---- the child: one measurement ----

int runCase(const QString &mode, const QString &type, const QString &root)
{
    const ItemKindRow *kind = ItemKindOf(MessageType(type));
    if (!kind)
        return 2;
    QElapsedTimer clock;
    clock.start();
    // The client the path calls for: a store folder or a Thunderbird profile.
    StoreClient client([root] { return root; });
    ItemArray items;
    if (const Status listed = kind->headerLoader(client, items); !listed) {
        std::fprintf(stderr, "%s\n", qPrintable(listed.error()));
        return 1;
    }
    QStringList ids;
    for (int r = 0; r < items.rowCount(); ++r) {
        const QString id = items.cell(r, HeaderColumn::EntryID).toString();
        if (!id.isEmpty())
            ids.append(id);
    }
    qint64 chars = 0;
    int failed = 0;
    if (mode == QLatin1String("details")) {
        OutlookSession session(client);
        for (const QString &id : ids) {
            if (!kind->detailReader(session, id, items)) {
                ++failed;
                continue;
            }
            // Every value as the narration speaks it.
            for (int r = 0; r < items.rowCount(); ++r)
                chars += VariantToText(items.cell(r, DetailColumn::Value)).size();
        }
    }
    std::printf("%lld %lld %lld %d\n", static_cast<long long>(clock.nsecsElapsed()),
                static_cast<long long>(ids.size()), static_cast<long long>(chars), failed);
    return failed == 0 ? 0 : 1;
}

// ---- the parent: the stores and the table ----

struct Measured
{
    bool ok = false;
    double seconds = 0;
    long long items = 0;
    long peakKiB = 0;
};

Measured measureInChild(const QString &self, const char *mode, const QString &type,
                        const QString &root)
{
    Measured m;
    int out[2];
    if (::pipe(out) != 0)
        return m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const QByteArray program = QFile::encodeName(self);
    const QByteArray typeBytes = type.toUtf8();
    const QByteArray rootBytes = QFile::encodeName(root);
    char *argv[] = {const_cast<char *>(program.constData()),
                    const_cast<char *>("--case"),
                    const_cast<char *>(mode),
                    const_cast<char *>(typeBytes.constData()),
                    const_cast<char *>(rootBytes.constData()),
                    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return m;
    }
    QByteArray report;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            report.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const QList<QByteArray> fields = report.simplified().split(' ');
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fields.size() == 4;
    m.seconds = fields.value(0).toLongLong() / 1e9;
    m.items = fields.value(1).toLongLong();
    m.peakKiB = usage.ru_maxrss;
    return m;
}

qint64 bytesUnder(const QString &path)
{
    if (QFileInfo(path).isFile())
        return QFileInfo(path).size();
    qint64 total = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// One mail in a Maildir inbox: the head, the block as often as it takes to fill size bytes (at
// least once), the tail.
void writeMaildirMail(const QString &root, const QByteArray &head, const QByteArray &block,
                      qint64 size = 0, const QByteArray &tail = {})
{
    for (const char *sub : {"/Inbox/cur", "/Inbox/new", "/Inbox/tmp"})
        QDir().mkpath(root + QLatin1String(sub));
    QFile f(root + QStringLiteral("/Inbox/cur/1700000000.M1P1.bench:2,S"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(head);
    qint64 written = 0;
    do {
        const qint64 n = f.write(block);
        if (n <= 0)
            return;
        written += n;
    } while (written < size);
    f.write(tail);
}

const QByteArray kHead = "Return-Path: <anna@example.com>\n"
                         "Received: from mx.example.com by mail.example.org; "
                         "Mon, 5 Jan 2026 10:00:00 +0000\n"
                         "Date: Mon, 5 Jan 2026 10:10:00 +0100\n"
                         "From: Anna Example <anna@example.com>\n"
                         "Message-ID: <big@example.com>\nMIME-Version: 1.0\n";

// A mailing to a whole company: one unfolded To: line of 10 MB.
void makeLongHeader(const QString &root)
{
    QByteArray to = "To: ";
    to.reserve(10 * 1024 * 1024 + 100);
    for (int i = 0; to.size() < 10 * 1024 * 1024; ++i)
        to += "Person " + QByteArray::number(i) + " <person" + QByteArray::number(i) +
              "@example.com>, ";
    to.chop(2);
    writeMaildirMail(
        root, kHead + to + "\nSubject: All hands\n" + "Content-Type: text/plain; charset=UTF-8\n\n",
        "See you all on Friday.\n");
}

// A mail with a file attached that takes 200 MB as base64 in 76-character lines (a bigger mail
// passes the size the store reads of one item file).
void makeAttachment(const QString &root)
{
    const QByteArray head = kHead +
                            "To: Reader <reader@example.org>\nSubject: The backup\n"
                            "Content-Type: multipart/mixed; boundary=\"bnd\"\n\n"
                            "--bnd\nContent-Type: text/plain; charset=UTF-8\n\n"
                            "Here is the backup you asked for.\n\n"
                            "--bnd\nContent-Type: application/octet-stream; name=\"backup.bin\"\n"
                            "Content-Disposition: attachment; filename=\"backup.bin\"\n"
                            "Content-Transfer-Encoding: base64\n\n";
    QByteArray raw(57 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i)
        raw[i] = char((i * 131 + i / 7) & 0xff);
    QByteArray block;
    const QByteArray encoded = raw.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        block += encoded.mid(i, 76) + '\n';
    writeMaildirMail(root, head, block, 200LL * 1000 * 1000, "--bnd--\n");
}

// Two mails whose To: nests 50,000 address groups behind an address GMime cannot read.
void makeAddressGroups(const QString &root)
{
    const QByteArray groups = QByteArray("g:").repeated(50000);
    writeMaildirMail(root, kHead + "To: <x@example.org, " + groups + "\nSubject: Angle\n\n",
                     "Body.\n");
    QFile second(root + QStringLiteral("/Inbox/cur/1700000001.M2P1.bench:2,S"));
    if (second.open(QIODevice::WriteOnly))
        second.write(kHead + "To: \"x, " + groups + "\nSubject: Quote\n\nBody.\n");
}

// One event holding 300,000 components begun with a parameter, never ended (5 MB).
void makeBeginParams(const QString &root)
{
    QDir().mkpath(root);
    QFile f(root + QStringLiteral("/Calendar.ics"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:deep\r\nSUMMARY:Deep\r\n"
            "DTSTART:20260105T090000Z\r\n");
    f.write(QByteArray("BEGIN;X=1:VALARM\r\n").repeated(300000));
    f.write("END:VEVENT\r\nEND:VCALENDAR\r\n");
}

// An mbox of two mails, the first with a 2 MB header line.
void makeMboxLongLine(const QString &root)
{
    QDir().mkpath(root);
    QFile f(root + QStringLiteral("/Inbox"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("From anna@example.com Mon Jan  5 10:10:00 2026\n" + kHead +
            "X-Long: " + QByteArray(2 * 1024 * 1024, 'a') +
            "\nSubject: Long line\n\nBody.\n\n"
            "From anna@example.com Mon Jan  5 10:20:00 2026\n"
            "From: Anna Example <anna@example.com>\nSubject: Short\n\nBody.\n");
}

// Values that grow as their case is mapped: a meeting whose STATUS is 1.6 million ß, and a mail
// whose Importance is 800,000 İ.
void makeCaseGrowth(const QString &root)
{
    writeMaildirMail(root,
                     kHead + "To: Reader <reader@example.org>\nSubject: Important\nImportance: " +
                         QString(800000, QChar(0x0130)).toUtf8() + "\n\n",
                     "Body.\n");
    QFile f(root + QStringLiteral("/Calendar.ics"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:m\r\nSUMMARY:Meeting\r\n"
            "DTSTART:20260105T090000Z\r\nORGANIZER:mailto:anna@example.com\r\n"
            "ATTENDEE:mailto:reader@example.org\r\nSTATUS:" +
            QString(1600000, QChar(0x00DF)).toUtf8() + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

// A mail whose subject is 10 MB of words.
void makeLongSubject(const QString &root)
{
    QByteArray subject;
    subject.reserve(10 * 1024 * 1024 + 100);
    for (int i = 0; subject.size() < 10 * 1024 * 1024; ++i)
        subject += "agenda item " + QByteArray::number(i) + ' ';
    writeMaildirMail(root,
                     kHead + "To: Reader <reader@example.org>\nSubject: " + subject +
                         "\nContent-Type: text/plain; charset=UTF-8\n\n",
                     "Body.\n");
}

// A Thunderbird profile whose address book holds 100,006 contacts, each with a long name, as
// Thunderbird 115 and later store them: a vCard and the named properties beside it.
void makeAddressBook(const QString &root)
{
    QDir().mkpath(root);
    QFile prefs(root + QStringLiteral("/prefs.js"));
    if (!prefs.open(QIODevice::WriteOnly))
        return;
    prefs.write("user_pref(\"mail.accountmanager.accounts\", \"\");\n");
    prefs.close();
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(root + QStringLiteral("/abook.sqlite")).constData(), &db) !=
        SQLITE_OK)
        return;
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; BEGIN;"
                 "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);"
                 "CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, "
                 "description TEXT);"
                 "CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO properties VALUES (?, ?, ?)", -1, &insert, nullptr);
    const auto row = [&](const QByteArray &card, const char *name, const QByteArray &value) {
        sqlite3_bind_text(insert, 1, card.constData(), int(card.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    };
    for (int i = 0; i < 100006; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray card = "card-" + n;
        const QByteArray name = "Person " + n + ' ' + QByteArray(250, 'x');
        row(card, "DisplayName", name);
        row(card, "PrimaryEmail", "p" + n + "@example.org");
        row(card, "_vCard",
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + name + "\r\nEMAIL:p" + n +
                "@example.org\r\nUID:" + card + "\r\nEND:VCARD\r\n");
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Store
{
    const char *name;
    MessageType type;
    void (*make)(const QString &root);
    const char *entry;    // what the store's size is counted from
    double listTarget;    // seconds; 0 for none
    double detailsTarget; // seconds; 0 for none
};

void printRow(const char *name, const char *what, qint64 bytes, const Measured &m,
              double timeTarget)
{
    const double mb = bytes / 1e6;
    const double peakMb = m.peakKiB * 1024 / 1e6;
    const double memTarget = 4 * mb + 100;
    const bool memOk = peakMb <= memTarget;
    const bool timeOk = timeTarget <= 0 || m.seconds < timeTarget;
    std::printf("%-15s %-8s %9.1f %8lld %9.2f %10.0f %10.0f   %s%s%s\n", name, what, mb, m.items,
                m.seconds, peakMb, memTarget, !m.ok ? "FAILED " : "", memOk ? "" : "memory ",
                timeOk ? "" : "time ");
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program and the inspector do; the cases inherit it.
    PrepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--case"))
        return runCase(args.at(2), args.at(3), args.at(4));

    QTemporaryDir temp;
    QStringList only = args.mid(1);
    QString base = temp.path();
    if (only.size() >= 2 && only.front() == QLatin1String("--keep")) {
        base = only.at(1);
        only = only.mid(2);
    }
    const Store stores[] = {
        {"long-header", MessageTypes::Mail, makeLongHeader, "Inbox", 0, 0},
        {"attachment", MessageTypes::Mail, makeAttachment, "Inbox", 0, 0},
        {"calendar", MessageTypes::Appointments,
         [](const QString &root) {
             BenchStoreSize size{0, 100000, 0, 0, 0};
             generateBenchStore(root, size);
         },
         "Calendar.ics", 3.0, 0},
        {"maildir", MessageTypes::Mail,
         [](const QString &root) {
             BenchStoreSize size{50000, 0, 0, 0, 0};
             generateBenchStore(root, size);
         },
         "Inbox", 0, 0},
        {"address-groups", MessageTypes::Mail, makeAddressGroups, "Inbox", 2.0, 2.0},
        {"begin-params", MessageTypes::Appointments, makeBeginParams, "Calendar.ics", 2.0, 2.0},
        {"mbox-long-line", MessageTypes::Mail, makeMboxLongLine, "Inbox", 2.0, 2.0},
        {"case-mail", MessageTypes::Mail, makeCaseGrowth, "Inbox", 2.0, 2.0},
        {"case-meeting", MessageTypes::Appointments, makeCaseGrowth, "Calendar.ics", 2.0, 2.0},
        {"long-subject", MessageTypes::Mail, makeLongSubject, "Inbox", 2.0, 2.0},
        {"tb-contacts", MessageTypes::Contacts, makeAddressBook, "abook.sqlite", 0, 0},
    };
    std::printf("load average: %s\n", qPrintable([] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly)
                               ? QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2)
                               : QStringLiteral("?");
                }()));
    std::printf("targets: peak memory at most 4 x size + 100 MB; the calendar lists in under "
                "3 s; the hostile stores list and read in under 2 s\n\n");
    std::printf("%-15s %-8s %9s %8s %9s %10s %10s   %s\n", "store", "read", "size MB", "items",
                "time s", "peak MB", "limit MB", "missed");
    bool allMet = true;
    for (const Store &s : stores) {
        if (!only.isEmpty() && !only.contains(QLatin1String(s.name)))
            continue;
        const QString root = base + QLatin1Char('/') + QLatin1String(s.name);
        if (!QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(s.entry)))
            s.make(root);
        const qint64 bytes = bytesUnder(root + QLatin1Char('/') + QLatin1String(s.entry));
        const Measured list = measureInChild(app.applicationFilePath(), "list", s.type, root);
        printRow(s.name, "list", bytes, list, s.listTarget);
        const Measured details = measureInChild(app.applicationFilePath(), "details", s.type, root);
        printRow(s.name, "details", bytes, details, s.detailsTarget);
        const auto met = [&](const Measured &m, double timeTarget) {
            return m.ok && m.peakKiB * 1024 / 1e6 <= 4 * bytes / 1e6 + 100 &&
                   (timeTarget <= 0 || m.seconds < timeTarget);
        };
        allMet = allMet && met(list, s.listTarget) && met(details, s.detailsTarget);
        std::fflush(stdout);
    }
    std::printf("\n%s\n", allMet ? "every target met" : "some targets missed");
    return allMet ? 0 : 1;
}
