// Thunderbird folder summaries (.msf) of 1 to 128 MB, made in the form Thunderbird writes them:
// a dictionary of column names, thread rows each after a dictionary of its own atoms, one
// dictionary of the messages' atoms, the message table whose cells reference them, the thread
// tables, the table of all threads, the folder's information, and then transactions appended as
// mail arrives, is read and is deleted. For each size, the time to read the summary from its file
// and the peak memory the reading took, measured in a child process of its own so that one
// size's peak cannot hide the next.
//
//   bench_mork [--keep DIR] [MB...]   makes summaries of the sizes given (1 8 32 128 if none),
//       in DIR if given and kept there for the next run, and measures them
//   bench_mork --read FILE             one measurement, as the children run it
#include "platform/mork/foldersummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace sonavell;

namespace {

// ---- the child: one measurement ----

// A figure of /proc/self/status in kB, such as VmRSS or VmHWM.
qint64 statusKb(const char *field)
{
    // Reads the Linux per-process status file and returns -1 if it cannot be opened or the field
    // is absent.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the match, so a field whose name only begins with the wanted one is not
    // taken. For "VmHWM:\t  51200 kB", the text after the colon trims to "51200 kB", and its first
    // word gives 51200.
    const QByteArray wanted = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int readOne(const QString &path)
{
    // The baseline resident size is taken first; peak minus this baseline is the growth of the
    // high-water mark over what the child already held.
    const qint64 before = statusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    auto summary = mork::readFolderSummaryFile(path);
    // The elapsed time is taken before the second status read, so that read is not counted in it.
    const qint64 ns = clock.nsecsElapsed();
    const qint64 peak = statusKb("VmHWM");
    // A failure is printed as "refused " and its reason; measure() looks for exactly that prefix.
    if (!summary) {
        std::printf("refused %s\n", qPrintable(summary.error()));
        return 1;
    }
    // One line with three space-separated numbers, in this order: nanoseconds, kB of peak growth,
    // messages. measure() insists on exactly three fields.
    std::printf("%lld %lld %lld\n", static_cast<long long>(ns),
                static_cast<long long>(peak - before),
                static_cast<long long>(summary->messages.size()));
    return 0;
}

// ---- the summaries ----

const char kColumns[] =
    "< <(a=c)> // (f=iso-8859-1)\n"
    "  (80=ns:msg:db:row:scope:msgs:all)(81=subject)(82=sender)(83=message-id)\n"
    "  (84=references)(85=recipients)(86=date)(87=size)(88=flags)(89=priority)\n"
    "  (8A=label)(8B=numLines)(8C=ccList)(8D=bccList)(8E=msgThreadId)\n"
    "  (8F=threadId)(90=threadFlags)(91=threadNewestMsgDate)(92=children)\n"
    "  (93=unreadChildren)(94=threadSubject)(95=msgCharSet)\n"
    "  (96=ns:msg:db:table:kind:msgs)(97=ns:msg:db:table:kind:thread)\n"
    "  (98=ns:msg:db:table:kind:allthreads)\n"
    "  (99=ns:msg:db:row:scope:threads:all)(9A=threadParent)(9B=threadRoot)\n"
    "  (9C=msgOffset)(9D=offlineMsgSize)(9E=uidOnServer)\n"
    "  (9F=ns:msg:db:row:scope:dbfolderinfo:all)\n"
    "  (A0=ns:msg:db:table:kind:dbfolderinfo)(A1=numMsgs)(A2=numNewMsgs)\n"
    "  (A3=folderSize)(A4=expungedBytes)(A5=folderDate)(A6=highWaterKey)\n"
    "  (A7=mailboxName)(A8=UIDValidity)(A9=totPendingMsgs)\n"
    "  (AA=unreadPendingMsgs)(AB=version)(AC=forceReparse)\n"
    "  (AD=fixedBadRefThreading)(AE=userSortOrder)(AF=folderName)\n"
    "  (B0=indexingPriority)(B1=dateReceived)(B2=storeToken)\n"
    "  (B3=ProtoThreadFlags)(B4=MRUTime)(B5=account)(B6=junkscore)\n"
    "  (B7=keywords)>\n";

// The name and word tables hold letters beyond ASCII, so escaped() writes some values with its $XX
// form.
const char *const kFirstNames[] = {"Ada",     "Grace", "Zoë",     "Linus",  "Margaret", "Ken",
                                   "Barbara", "Jörg",  "Frances", "Dennis", "Radia",    "Søren"};
const char *const kLastNames[] = {"Lovelace", "Hopper",  "Ørsted", "Hamilton", "Liskov",
                                  "Thompson", "Perlman", "Allen",  "Ritchie",  "Müller"};
const char *const kWords[] = {"meeting", "report",   "invoice", "draft",  "weekend", "release",
                              "budget",  "question", "über",    "agenda", "notes",   "café",
                              "review",  "plans",    "photos",  "update", "ticket",  "minutes"};

struct Message
{
    // Keys run from 1 up without gaps, so 0 never names a message, and the keys can index
    // m_members directly.
    quint32 key = 0;
    quint32 thread = 0; // the key of the thread's first message
    // Bit 0 marks the message as read: threadRow counts a message as unread when this bit is
    // clear.
    quint32 flags = 0;
    QByteArray sender, subject, messageId, references, date, size, token;
};

// Writes one summary; atoms are numbered as Mork numbers them, one counter for every value.
class Writer
{
public:
    // A fixed seed gives the same summary for the same count, which summaryOfAbout relies on when
    // it measures a sample before the real run.
    explicit Writer(quint32 seed) : m_random(seed) {}

    QByteArray summary(int messages)
    {
        // Nine tenths go into the base tables and the rest become appended transactions: 2000
        // messages gives 1800 in the base and 200 transactions.
        const int inBase = messages - messages / 10;
        std::vector<Message> all;
        all.reserve(size_t(messages));
        quint64 offset = 0;
        for (int i = 0; i < messages; ++i) {
            // Each message gets the offset it starts at, and then a gap of 1000 to 20999 bytes
            // follows. The final offset serves as the folder size.
            all.push_back(message(quint32(i + 1), offset, all));
            offset += 1000 + m_random.bounded(20000);
        }
        // Indexed by the key of a thread's first message, so it needs messages + 1 slots, with
        // slot 0 unused. Each list holds message indices in ascending order.
        m_members.assign(size_t(messages) + 1, {});
        for (int i = 0; i < messages; ++i)
            m_members[all[size_t(i)].thread].push_back(i);

        m_out = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n";
        m_out += kColumns;
        // Thread rows, each after a dictionary of the atoms it is the first to use.
        for (int i = 0; i < inBase; ++i) {
            // Only thread roots in the base get a thread row. The row's atoms are written outside
            // any open dictionary, so each new atom gets a small dictionary of its own just before
            // the row.
            if (all[size_t(i)].thread == all[size_t(i)].key)
                threadRow(all, all[size_t(i)], inBase);
        }
        m_out += '\n';
        // The message rows are built while one dictionary is open, so every atom they are the
        // first to use lands in it. The rows are kept aside and written only after the dictionary
        // closes, ahead of the table that refers to them.
        beginDictionary();
        std::vector<QByteArray> rows;
        rows.reserve(size_t(inBase));
        for (int i = 0; i < inBase; ++i)
            rows.push_back(messageRow(all[size_t(i)]));
        endDictionary();
        m_out += "{1:^80 {(k^96:c)(s=9)} \n";
        for (const QByteArray &row : rows)
            m_out += row;
        m_out += "}\n";
        // One thread table per root, whose id is the root's key in hex; it lists only the members
        // that are in the base.
        for (int i = 0; i < inBase; ++i) {
            const Message &m = all[size_t(i)];
            if (m.thread != m.key)
                continue;
            const QByteArray id = QByteArray::number(m.key, 16).toUpper();
            m_out += "{" + id + ":^80 {(k^97:c)(s=9)" + id + ":m } ";
            for (const int j : m_members[m.key]) {
                if (j < inBase)
                    m_out += QByteArray::number(all[size_t(j)].key, 16).toUpper() + ' ';
            }
            m_out += "}\n";
        }
        // Each root's subject was already given an atom by its message row, which always takes
        // that path because the subject is longer than two bytes. So valueAtom here only returns
        // the known id and writes no dictionary.
        m_out += "{FFFFFFFD:^99 {(k^98:c)(s=9)} ";
        for (int i = 0; i < inBase; ++i) {
            const Message &m = all[size_t(i)];
            if (m.thread == m.key)
                m_out += "[" + QByteArray::number(m.key, 16).toUpper() + "(^94^" +
                         valueAtom(m.subject) + ")]\n  ";
        }
        m_out += "}\n\n";
        folderInfo(inBase, offset, true);

        // Mail arriving, being read and being deleted, a transaction each.
        quint32 group = 0x16;
        for (int i = inBase; i < messages; ++i) {
            const Message &m = all[size_t(i)];
            // The groups are numbered on from 0x17, one new id per transaction.
            beginGroup(++group);
            if (m.thread == m.key)
                threadRow(all, m, i + 1);
            beginDictionary();
            const QByteArray row = messageRow(m);
            endDictionary();
            // A minus is inserted after the row's leading "  [": "  [7D1(^88..." becomes "
            // [-7D1(^88...".
            m_out += "{1:^80 {(k^96:c)(s=9)} \n" + row.sliced(0, 3) + '-' + row.sliced(3) + "}\n";
            const QByteArray thread = QByteArray::number(m.thread, 16).toUpper();
            m_out += "{" + thread + ":^80 {(k^97:c)(s=9)" + thread + ":m } " +
                     QByteArray::number(m.key, 16).toUpper() + " }\n";
            // The folder row is rewritten with the count so far, i + 1, in every arrival
            // transaction.
            folderInfo(i + 1, offset, false);
            endGroup(group);
            // Every fourth arrival is followed by a transaction that sets flags to 1 on a random
            // earlier key from 1 to i. i is at least 1 here, because the base always holds at
            // least one message when this loop runs.
            if (i % 4 == 0) {
                beginGroup(++group);
                const quint32 read = 1 + m_random.bounded(quint32(i));
                m_out += "[" + QByteArray::number(read, 16).toUpper() + ":^80(^88=1)]\n";
                endGroup(group);
            }
            // Every 25th arrival is followed by one that cuts a random earlier key, from 1 to i,
            // out of the message table.
            if (i % 25 == 0) {
                beginGroup(++group);
                const QByteArray gone = QByteArray::number(1 + m_random.bounded(quint32(i)), 16);
                m_out += "{1:^80 {(k^96:c)(s=9)} -\n  [-" + gone.toUpper() + "]}\n";
                endGroup(group);
            }
        }
        return m_out;
    }

private:
    Message message(quint32 key, quint64 offset, const std::vector<Message> &before)
    {
        Message m;
        m.key = key;
        // Flags are 0 (unread) with a chance of 1 in 4 and 1 otherwise; a chance of 1 in 8 adds
        // 0x4.
        m.flags = m_random.bounded(4) == 0 ? 0 : 1;
        if (m_random.bounded(8) == 0)
            m.flags |= 0x4;
        m.sender = name() + " <" + word() + "." + word() + "@example.org>";
        // The random base-36 part is followed by the key, which makes every id distinct.
        m.messageId = QByteArray::number(m_random.generate64(), 36) + "." +
                      QByteArray::number(key) + "@mail.example.net";
        // Dates rise with the key by 37 per message: key 1 gives 6a000025.
        m.date = QByteArray::number(0x6a000000u + key * 37u, 16);
        m.size = QByteArray::number(2000 + m_random.bounded(60000), 16);
        m.token = QByteArray::number(offset);
        // After the first message, 2 in 5 become replies to one of the last 40 messages, or to
        // fewer if fewer exist.
        if (!before.empty() && m_random.bounded(5) < 2) {
            // A reply in a recent thread: its subject and references follow the thread's.
            const Message &to =
                before[before.size() - 1 -
                       m_random.bounded(std::min<quint32>(40, quint32(before.size())))];
            m.thread = to.thread;
            m.subject = to.subject;
            // A reply's references are its parent's references followed by the parent's id in
            // angle brackets.
            m.references = (to.references.isEmpty() ? QByteArray() : to.references + ' ') + "<" +
                           to.messageId + ">";
            // The chain keeps only its last 400 bytes, the most recent ids.
            if (m.references.size() > 400)
                m.references = m.references.right(400);
            m.flags |= 0x10; // "Re: " taken off
        } else {
            m.thread = key;
            // The key in the subject makes every root's subject a distinct value, and so a
            // distinct atom.
            m.subject = word() + " " + word() + " for " + word() + " " + QByteArray::number(key);
        }
        return m;
    }

    QByteArray name()
    {
        return QByteArray(kFirstNames[m_random.bounded(int(std::size(kFirstNames)))]) + " " +
               kLastNames[m_random.bounded(int(std::size(kLastNames)))];
    }
    QByteArray word() { return kWords[m_random.bounded(int(std::size(kWords)))]; }

    // Mork's escapes: "$XX" for bytes beyond ASCII, "\" before ")", "\" and "$".
    static QByteArray escaped(const QByteArray &value)
    {
        QByteArray out;
        for (const char c : value) {
            // A backslash goes before ")", "\" and "$"; a byte from 0x80 up becomes "$" and two
            // uppercase hex digits, so "Zoë" in UTF-8 becomes "Zo$C3$AB".
            if (c == ')' || c == '\\' || c == '$')
                out += '\\';
            if (uchar(c) >= 0x80)
                out += '$' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
            else
                out += c;
        }
        return out;
    }

    // A cell's value: short ones inline, longer ones through an atom, which is written to the
    // open dictionary (or a dictionary of its own) the first time the value is used.
    QByteArray cell(const char *column, const QByteArray &value)
    {
        // Values of at most two bytes are written inline and unescaped: flags 1 gives "(^88=1)".
        if (value.size() <= 2)
            return QByteArray("(^") + column + "=" + value + ")";
        return QByteArray("(^") + column + "^" + valueAtom(value) + ")";
    }

    QByteArray valueAtom(const QByteArray &value)
    {
        // Each distinct value gets one atom for the whole summary, and repeats reuse its id. The
        // ids come from one counter that starts at 0x80 and rises by one for each new value.
        const auto known = m_atoms.constFind(value);
        if (known != m_atoms.constEnd())
            return *known;
        const QByteArray id = QByteArray::number(m_nextAtom++, 16).toUpper();
        m_atoms.insert(value, id);
        const QByteArray atom = "(" + id + "=" + escaped(value) + ")";
        // With no dictionary open, the atom is wrapped in its own "<...>" at the current end of
        // the output. In "m_out += expr", the right side is evaluated first, so this lands before
        // the row that uses it.
        if (!m_dictionaryOpen) {
            m_out += "<" + atom + ">";
            return id;
        }
        // Dictionary lines wrap at 78 columns, and a continuation line starts with two spaces.
        if (m_line + atom.size() > 78) {
            m_out += "\n  ";
            m_line = 2;
        }
        m_out += atom;
        m_line += atom.size();
        return id;
    }

    void beginDictionary()
    {
        m_out += "<";
        m_line = 1;
        m_dictionaryOpen = true;
    }
    void endDictionary()
    {
        m_out += ">\n";
        m_dictionaryOpen = false;
    }

    QByteArray messageRow(const Message &m)
    {
        // The row starts with its key in uppercase hex: key 2001 gives "  [7D1".
        QByteArray row = "  [" + QByteArray::number(m.key, 16).toUpper();
        // The date feeds two columns through one shared atom. Empty references are written as an
        // explicit empty cell.
        const QByteArray cells[] = {
            cell("88", QByteArray::number(m.flags, 16)),
            cell("82", m.sender),
            cell("85", "Reader <reader@example.org>"),
            cell("81", m.subject),
            cell("83", m.messageId),
            m.references.isEmpty() ? QByteArray("(^84=)") : cell("84", m.references),
            cell("B1", m.date),
            cell("86", m.date),
            QByteArray("(^89=1)"),
            cell("95", "UTF-8"),
            cell("B2", m.token),
            cell("87", m.size),
            cell("8B", QByteArray::number(10 + m.key % 300, 16)),
            cell("9A", "ffffffff"),
            cell("8E", QByteArray::number(m.thread, 16)),
            QByteArray("(^B3=0)"),
        };
        // Row lines also wrap at 78 columns, with a four-space continuation.
        qsizetype line = row.size();
        for (const QByteArray &c : cells) {
            if (line + c.size() > 78) {
                row += "\n    ";
                line = 4;
            }
            row += c;
            line += c.size();
        }
        return row + "]\n";
    }

    void threadRow(const std::vector<Message> &all, const Message &root, int upTo)
    {
        int children = 0, unread = 0;
        // Only members with an index below upTo count, so a thread row reflects the messages
        // present at that point in the file.
        for (const int i : m_members[root.key]) {
            if (i < upTo) {
                ++children;
                unread += (all[size_t(i)].flags & 1) ? 0 : 1;
            }
        }
        const QByteArray id = QByteArray::number(root.key, 16).toUpper();
        m_out += "[-" + id + ":m(^9B=" + id + ")(^8F=" + id + ")" + cell("91", root.date) +
                 "(^90=0)" + cell("92", QByteArray::number(children, 16)) +
                 cell("93", QByteArray::number(unread, 16)) + "]\n";
    }

    void folderInfo(int messages, quint64 folderSize, bool inBase)
    {
        const QByteArray cells =
            cell("A7", "Inbox") + cell("A3", QByteArray::number(folderSize, 16)) +
            cell("A5", "6b1eea86") + cell("A1", QByteArray::number(messages, 16)) +
            cell("A6", QByteArray::number(messages, 16));
        // In the base the folder info is a whole table holding row 1; in a transaction only the
        // row is written again, with a minus before its id.
        if (inBase)
            m_out += "{1:^9F {(k^A0:c)(s=9)} \n  [1(^AB=1)(^AC=0)" + cells + "]}\n";
        else
            m_out += "[-1:^9F(^AB=1)(^AC=0)" + cells + "]\n";
    }

    void beginGroup(quint32 id)
    {
        // Each group opens and closes with the same hex id, so beginGroup and endGroup must be
        // given equal numbers.
        m_out += "\n@$${" + QByteArray::number(id, 16).toUpper() + "{@\n";
    }
    void endGroup(quint32 id) { m_out += "@$$}" + QByteArray::number(id, 16).toUpper() + "}@\n"; }

    QRandomGenerator m_random;
    QByteArray m_out;
    QHash<QByteArray, QByteArray> m_atoms;
    std::vector<std::vector<int>> m_members; // of each thread, by the key of its first message
    quint64 m_nextAtom = 0x80;
    bool m_dictionaryOpen = false;
    // The column reached on the current line of the open dictionary, which valueAtom uses for
    // wrapping.
    qsizetype m_line = 0;
};

QByteArray summaryOfAbout(qsizetype bytes)
{
    constexpr int kSample = 2000;
    // Bytes per message are measured on 2000 messages and then used to scale. If the sample came
    // to 1 000 000 bytes, 8 MB would give 8 388 608 / 500 = 16777 messages; the count never falls
    // below 50.
    const qsizetype perMessage = Writer(1).summary(kSample).size() / kSample;
    return Writer(1).summary(int(std::max<qsizetype>(50, bytes / perMessage)));
}

struct Measurement
{
    bool ok = false;
    QString refused;
    double ms = 0;
    qint64 peakKb = 0;
    qint64 messages = 0;
};

Measurement measure(const QString &path)
{
    Measurement m;
    QProcess child;
    // The child is this same program run with --read. It has no timeout, so a hung child stalls
    // the bench.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), path});
    if (!child.waitForFinished(-1)) {
        m.refused = QStringLiteral("the child did not run");
        return m;
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    // Only a crash is caught here; a normal exit is judged by what the child printed.
    if (child.exitStatus() != QProcess::NormalExit) {
        m.refused = QStringLiteral("the child crashed");
        return m;
    }
    if (out.startsWith("refused ")) {
        // Skips the eight characters of "refused ".
        m.refused = QString::fromUtf8(out.mid(8));
        return m;
    }
    const QList<QByteArray> fields = out.split(' ');
    if (fields.size() != 3) {
        m.refused = QStringLiteral("no figures from the child: %1").arg(QString::fromUtf8(out));
        return m;
    }
    m.ok = true;
    m.ms = double(fields[0].toLongLong()) / 1e6;
    m.peakKb = fields[1].toLongLong();
    m.messages = fields[2].toLongLong();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    // The child branch returns before any QCoreApplication exists, so the child process does
    // nothing beyond this one read.
    if (argc == 3 && qstrcmp(argv[1], "--read") == 0)
        return readOne(QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString dir;
    // Without --keep, the summaries live in a temporary directory that is removed when main
    // returns. With it, they stay and are reused by the existence check below.
    QTemporaryDir temporary;
    if (args.size() >= 2 && args.front() == QLatin1String("--keep")) {
        dir = args[1];
        args = args.mid(2);
        QDir().mkpath(dir);
    } else {
        dir = temporary.path();
    }
    QList<int> sizes;
    for (const QString &a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {1, 8, 32, 128};

    std::printf("%9s %9s %10s %11s %12s %7s\n", "size MB", "messages", "parse ms", "MB/s",
                "peak MB", "peak/size");
    for (const int mb : sizes) {
        const QString path = QStringLiteral("%1/summary-%2MB.msf").arg(dir).arg(mb);
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            // Casting before the shift keeps large sizes from overflowing int: 128 << 20 is 134
            // 217 728 bytes.
            if (!f.open(QIODevice::WriteOnly) || f.write(summaryOfAbout(qsizetype(mb) << 20)) < 0) {
                std::printf("cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        // The rates use the file's real size, which only approximates the size asked for.
        const double size = double(QFileInfo(path).size()) / (1 << 20);
        const Measurement m = measure(path);
        if (!m.ok) {
            std::printf("%9.1f  refused: %s\n", size, qPrintable(m.refused));
            continue;
        }
        const double peak = double(m.peakKb) / 1024;
        // MB/s is size over seconds: 8.0 MB read in 400 ms gives 20.0. peak/size relates memory to
        // file size.
        std::printf("%9.1f %9lld %10.0f %11.1f %12.1f %7.2f\n", size,
                    static_cast<long long>(m.messages), m.ms, size / (m.ms / 1000), peak,
                    peak / size);
    }
    return 0;
}
