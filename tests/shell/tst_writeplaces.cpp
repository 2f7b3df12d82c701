// Where a full batch writes: only into the storage folder, the temp folder and the settings file,
// and the folders that hold them. Every process it starts is followed with strace, so a write
// by a library, a helper or the encoder counts as the program's own.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

namespace {

const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");

// Every system call that can change a file or a folder, and those that say which folder a
// relative path is in.
const QString kTraced = QStringLiteral(
    "open,openat,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,rmdir,link,"
    "linkat,symlink,symlinkat,truncate,chmod,fchmodat,chown,lchown,fchownat,utimensat,mknod,"
    "mknodat,chdir,fchdir,clone,clone3,fork,vfork");

// A file or folder that a process changed, as one line of the trace told it.
struct Change
{
    QString path;
    QString call;
    bool operator==(const Change &) const = default;
};

} // namespace

// Before any use: an optimised build instantiates the metatype at its first use.
Q_DECLARE_METATYPE(Change)

namespace {

// strace -xx writes every byte of a name as \xHH.
QString decodeName(QStringView escaped)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == QLatin1Char('\\') && i + 3 < escaped.size() &&
            escaped[i + 1] == QLatin1Char('x')) {
            bytes.append(char(escaped.mid(i + 2, 2).toUInt(nullptr, 16)));
            i += 3;
        } else {
            bytes.append(escaped[i].toLatin1());
        }
    }
    return QFile::decodeName(bytes);
}

// The arguments of a call at the top level: nested structures stay one argument.
QStringList splitArguments(QStringView args)
{
    QStringList result;
    int depth = 0;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QChar c = args[i];
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[') || c == QLatin1Char('(') ||
                   c == QLatin1Char('<')) {
            ++depth;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']') || c == QLatin1Char(')') ||
                   c == QLatin1Char('>')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            result.append(args.mid(start, i - start).trimmed().toString());
            start = i + 1;
        }
    }
    result.append(args.mid(start).trimmed().toString());
    return result;
}

bool isString(const QString &arg)
{
    return arg.startsWith(QLatin1Char('"'));
}

QString stringArg(const QString &arg)
{
    return decodeName(QStringView(arg).mid(1, arg.size() - 2));
}

// The folder an fd argument stands for ("AT_FDCWD</home/x>", "3</tmp>"), or empty.
QString fdFolder(const QString &arg)
{
    const qsizetype open = arg.indexOf(QLatin1Char('<'));
    if (open < 0 || !arg.endsWith(QLatin1Char('>')))
        return {};
    return decodeName(QStringView(arg).mid(open + 1, arg.size() - open - 2));
}

// The trace of one process (strace -ff -y -xx -z), read in order: its changes, and the
// processes it started with the folder each started in.
struct ProcessTrace
{
    QList<Change> changes;
    std::map<qint64, QString> children;
};

ProcessTrace readTrace(const QString &text, QString cwd)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^(\w+)\((.*)\)\s+=\s+(-?\d+)(?:<([^>]*)>)?)"));
    ProcessTrace trace;
    const auto resolve = [&cwd](const QString &folder, const QString &name) {
        if (name.startsWith(QLatin1Char('/')))
            return QDir::cleanPath(name);
        const QString base = folder.isEmpty() ? cwd : folder;
        // A relative name in a folder the trace never told: reported as it stands.
        return base.isEmpty() ? QStringLiteral("?/") + name : QDir::cleanPath(base + u'/' + name);
    };
    for (const QString &row : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(row);
        if (!m.hasMatch())
            continue;
        const QString call = m.captured(1);
        const QStringList a = splitArguments(m.captured(2));
        const QString returned = m.captured(4).isEmpty() ? QString() : decodeName(m.captured(4));
        const auto changed = [&](const QString &path) { trace.changes.append({path, call}); };
        const auto at = [&](int i) {
            return i < a.size() && isString(a[i]) ? stringArg(a[i]) : QString();
        };
        if (call == QLatin1String("clone") || call == QLatin1String("clone3") ||
            call == QLatin1String("fork") || call == QLatin1String("vfork")) {
            trace.children[m.captured(3).toLongLong()] = cwd;
        } else if (call == QLatin1String("chdir")) {
            cwd = resolve({}, at(0));
        } else if (call == QLatin1String("fchdir")) {
            cwd = fdFolder(a.value(0));
        } else if (call == QLatin1String("open") || call == QLatin1String("openat")) {
            const int name = call == QLatin1String("open") ? 0 : 1;
            static const QRegularExpression writes(
                QStringLiteral("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND"));
            // A file opened with O_TMPFILE has no name until it is linked, and the link is traced.
            const QString flags = a.value(name + 1);
            if (!writes.match(flags).hasMatch() || flags.contains(QLatin1String("O_TMPFILE")))
                continue;
            changed(!returned.isEmpty()
                        ? returned
                        : resolve(name == 0 ? QString() : fdFolder(a[0]), at(name)));
        } else if (call == QLatin1String("creat")) {
            changed(!returned.isEmpty() ? returned : resolve({}, at(0)));
        } else if (call == QLatin1String("rename") || call == QLatin1String("link") ||
                   call == QLatin1String("symlink")) {
            if (call == QLatin1String("rename"))
                changed(resolve({}, at(0)));
            changed(resolve({}, at(1)));
        } else if (call == QLatin1String("renameat") || call == QLatin1String("renameat2") ||
                   call == QLatin1String("linkat")) {
            if (call != QLatin1String("linkat"))
                changed(resolve(fdFolder(a.value(0)), at(1)));
            changed(resolve(fdFolder(a.value(2)), at(3)));
        } else if (call == QLatin1String("symlinkat")) {
            changed(resolve(fdFolder(a.value(1)), at(2)));
        } else if (call.endsWith(QLatin1String("at"))) {
            // unlinkat, mkdirat, fchmodat, fchownat, utimensat, mknodat: a folder and a name;
            // utimensat on an open file names none, and the file was opened to be written.
            if (a.size() > 1 && isString(a[1]))
                changed(resolve(fdFolder(a[0]), at(1)));
        } else if (!a.isEmpty() && isString(a[0])) {
            changed(resolve({}, at(0)));
        }
    }
    return trace;
}

// Every change of every process traced with -ff into files prefix.PID; the first process
// started in cwd, each other one in the folder its parent was in when it started it.
QList<Change> readTraces(const QString &folder, const QString &prefix, const QString &cwd)
{
    std::map<qint64, QString> texts;
    for (const QFileInfo &file : QDir(folder).entryInfoList({prefix + QStringLiteral(".*")})) {
        QFile f(file.filePath());
        if (f.open(QIODevice::ReadOnly))
            texts[file.suffix().toLongLong()] = QString::fromLatin1(f.readAll());
    }
    // Who started whom does not depend on where: the first process is the one nobody started.
    std::set<qint64> started;
    for (const auto &[pid, text] : texts) {
        for (const auto &child : readTrace(text, QString()).children)
            started.insert(child.first);
    }
    std::map<qint64, QString> startIn;
    for (const auto &[pid, text] : texts) {
        if (!started.count(pid)) {
            startIn[pid] = cwd;
            break;
        }
    }
    QList<Change> all;
    std::set<qint64> read;
    while (!startIn.empty()) {
        const auto [pid, in] = *startIn.begin();
        startIn.erase(startIn.begin());
        read.insert(pid);
        const ProcessTrace trace = readTrace(texts[pid], in);
        all += trace.changes;
        for (const auto &[child, childIn] : trace.children) {
            if (texts.count(child) && !read.count(child))
                startIn[child] = childIn;
        }
    }
    // A process that cannot be placed: its relative names stay unknown and are told as such.
    for (const auto &[pid, text] : texts) {
        if (!read.count(pid))
            all += readTrace(text, QString()).changes;
    }
    return all;
}

bool within(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString allowedValue(const QByteArray &output, const char *name)
{
    for (const QByteArray &row : output.split('\n')) {
        if (row.startsWith(QByteArray(name) + '='))
            return QDir::cleanPath(QFile::decodeName(row.mid(qstrlen(name) + 1)));
    }
    return {};
}

} // namespace

namespace QTest {
template <> char *toString(const Change &c)
{
    return QTest::toString(c.call + QStringLiteral(" ") + c.path);
}
} // namespace QTest

class TestWritePlaces : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The reading of traces, on lines as strace writes them.
    void readTrace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Change>>("changes");
        const auto hex = [](const QByteArray &name) {
            QString s;
            for (const char c : name)
                s += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
            return s;
        };
        QTest::newRow("read, not changed")
            << QStringLiteral("openat(AT_FDCWD<%1>, \"%2\", O_RDONLY|O_CLOEXEC) = 3<%3>")
                   .arg(hex("/w"), hex("a"), hex("/w/a"))
            << QList<Change>{};
        QTest::newRow("written, named by the fd")
            << QStringLiteral(
                   "openat(AT_FDCWD<%1>, \"%2\", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 3<%3>")
                   .arg(hex("/w"), hex("x/\xc3\xa9 a"), hex("/w/x/\xc3\xa9 a"))
            << QList<Change>{{QStringLiteral("/w/x/\u00e9 a"), QStringLiteral("openat")}};
        QTest::newRow("renamed, both names")
            << QStringLiteral(
                   "renameat2(AT_FDCWD<%1>, \"%2\", 4<%3>, \"%4\", RENAME_NOREPLACE) = 0")
                   .arg(hex("/w"), hex("a.part"), hex("/m"), hex("b.mp3"))
            << QList<Change>{{QStringLiteral("/w/a.part"), QStringLiteral("renameat2")},
                             {QStringLiteral("/m/b.mp3"), QStringLiteral("renameat2")}};
        QTest::newRow("relative, after chdir")
            << QStringLiteral("chdir(\"%1\") = 0\nmkdir(\"%2\", 0777) = 0\nunlink(\"%3\") = 0")
                   .arg(hex("/w/sub"), hex("new"), hex("../old"))
            << QList<Change>{{QStringLiteral("/w/sub/new"), QStringLiteral("mkdir")},
                             {QStringLiteral("/w/old"), QStringLiteral("unlink")}};
        QTest::newRow("link and unlink in a folder fd")
            << QStringLiteral(
                   "symlinkat(\"%1\", 5<%2>, \"%3\") = 0\nunlinkat(5<%2>, \"%3\", 0) = 0")
                   .arg(hex("/etc/passwd"), hex("/d"), hex("l"))
            << QList<Change>{{QStringLiteral("/d/l"), QStringLiteral("symlinkat")},
                             {QStringLiteral("/d/l"), QStringLiteral("unlinkat")}};
    }

    void readTrace()
    {
        QFETCH(QString, text);
        QFETCH(QList<Change>, changes);
        QCOMPARE(::readTrace(text, QStringLiteral("/start")).changes, changes);
    }

    void batchWritesOnlyWhereItMay()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed: where the batch writes cannot be followed");
        QTemporaryDir dir;
        const QString root = QDir(dir.path()).canonicalPath();
        // A fresh account: a home of its own, nothing of the program's in it.
        for (const char *sub : {"/home", "/tmp", "/cwd", "/trace", "/store", "/run"})
            QVERIFY(QDir().mkpath(root + QLatin1String(sub)));
        // A desktop session's runtime folder: the sound server's client keeps its socket
        // folder there. Without one, libpulse links a folder of /tmp into ~/.config/pulse.
        const QString runtime = root + QStringLiteral("/run");
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (QDirIterator it(kSampleStore, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString from = it.next();
            const QString to =
                root + QStringLiteral("/store/") + QDir(kSampleStore).relativeFilePath(from);
            QVERIFY(QDir().mkpath(QFileInfo(to).path()));
            QVERIFY(QFile::copy(from, to));
        }

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // LeakSanitizer cannot stop a process that strace already traces; the other tests
        // look for leaks.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        probe.setProcessEnvironment(env);
        probe.setWorkingDirectory(root + QStringLiteral("/cwd"));
        probe.start(strace,
                    {QStringLiteral("-ff"), QStringLiteral("-y"), QStringLiteral("-xx"),
                     QStringLiteral("-z"), QStringLiteral("-qq"), QStringLiteral("-o"),
                     root + QStringLiteral("/trace/t"), QStringLiteral("-e"),
                     QStringLiteral("trace=") + kTraced, QStringLiteral(SONAVELL_BATCH_PROBE),
                     root + QStringLiteral("/store")});
        QVERIFY(probe.waitForFinished(540000));
        const QByteArray output = probe.readAllStandardOutput();
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 probe.readAllStandardError().right(4000).constData());

        const QString settings = allowedValue(output, "settings");
        const QString temp = allowedValue(output, "temp");
        const QString storage = allowedValue(output, "storage");
        QVERIFY2(!settings.isEmpty() && !temp.isEmpty() && !storage.isEmpty(), output.constData());
        QVERIFY2(within(storage, root), qPrintable(storage));
        const int items = allowedValue(output, "items").toInt();
        QVERIFY(items > 0);
        QCOMPARE(allowedValue(output, "mp3s").toInt(), items);

        const QList<Change> changes = readTraces(
            root + QStringLiteral("/trace"), QStringLiteral("t"), root + QStringLiteral("/cwd"));
        QStringList outside;
        int mp3sSeen = 0;
        for (const Change &c : changes) {
            const bool folderMade = c.call.startsWith(QLatin1String("mkdir")) &&
                                    (within(storage, c.path) || within(temp, c.path) ||
                                     within(QFileInfo(settings).path(), c.path));
            const bool allowed = within(c.path, storage) || within(c.path, temp) ||
                                 within(c.path, runtime) || c.path == settings ||
                                 // the settings store's lock and the file it writes first
                                 (c.path.startsWith(settings + QLatin1Char('.')) &&
                                  QFileInfo(c.path).path() == QFileInfo(settings).path()) ||
                                 folderMade || c.path == QLatin1String("/dev/null");
            if (!allowed)
                outside.append(c.call + QLatin1Char(' ') + c.path);
            if (within(c.path, storage) && c.path.endsWith(QLatin1String(".mp3")))
                ++mp3sSeen;
        }
        // The trace saw the files that were made; had it missed them, it could miss others.
        QVERIFY2(mp3sSeen >= items, qPrintable(QString::number(mp3sSeen)));
        outside.removeDuplicates();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestWritePlaces)
#include "tst_writeplaces.moc"
