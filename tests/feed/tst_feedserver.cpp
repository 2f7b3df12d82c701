// The storage folder served as a podcast, fetched by real clients, and attacked.
#include "../filebytes.h"
#include "../narration/heldlame.h"

#include "platform/feed/feed.h"
#include "platform/mp3encoder.h"
#include "platform/mp3tags/mp3tags.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sonavell;
using namespace sonavell::feed;

namespace {

// The token is the first path segment of every served URL. The hostile rows try near-misses of it:
// a prefix, the token with one extra character, and one that differs only in its last digit.
const QByteArray token = "Tok3n-secret_4242";
// Written into every file that must never be served. Any reply that contains these bytes means
// such a file leaked; hostileRequests checks each reply for it.
const QByteArray outsideMarker = "OUTSIDE-THE-FOLDER-SECRET";

// A finished child process. exitCode stays -1 when the process timed out or did not exit normally,
// so a check against 0 fails in both cases.
struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

// Waits up to 120 s. On timeout it kills the child and waits again so the QProcess is not
// destroyed while still running, and reports "timed out" in err.
Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    // After a crash exitCode carries no meaning, so it is mapped to -1 like a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A connection to the server on loopback; -1 when it cannot be made.
int connectTo(quint16 port)
{
    // SOCK_CLOEXEC keeps the socket from being inherited by the curl, python and gpo children the
    // tests start.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Requests sent on one connection, which is then closed for writing (halfClose) or kept open as
// a pipelining client keeps it: what came back until the server closed it or fell silent.
QByteArray exchange(quint16 port, const QByteArray &requests, bool halfClose, int quietMs)
{
    const int s = connectTo(port);
    if (s < 0)
        return {};
    // send may write only part of the buffer, so it loops until all is sent. MSG_NOSIGNAL turns a
    // peer that already closed into an error return instead of SIGPIPE, which would end the test
    // process.
    qsizetype sent = 0;
    while (sent < requests.size()) {
        const ssize_t n =
            ::send(s, requests.constData() + sent, size_t(requests.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break; // refused half-way: the answer may still be there
        sent += n;
    }
    // SHUT_WR sends end-of-input to the server while this side can still read the reply.
    if (halfClose)
        ::shutdown(s, SHUT_WR);
    QByteArray reply;
    char buf[65536];
    pollfd p{s, POLLIN, 0};
    // Reading ends at the server's close (recv returns 0), at an error, or after quietMs with no
    // data. With rawRequest's 5000, a server that neither answers nor closes costs 5 s and yields
    // whatever arrived.
    while (::poll(&p, 1, quietMs) > 0) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, n);
    }
    ::close(s);
    return reply;
}

// One request on a raw connection: what came back before the server closed it (or 5 s).
QByteArray rawRequest(quint16 port, const QByteArray &request)
{
    // Half-closed, so a server that honours end-of-input can answer and close. The 5 s bound stops
    // the test from hanging on one that does not.
    return exchange(port, request, true, 5000);
}

// Requests sent at once on a connection that stays open for writing.
QByteArray pipelined(quint16 port, const QByteArray &requests)
{
    // The connection stays open, as a keep-alive client's would, so the server may never close it.
    // Three quiet seconds mark the end of the replies.
    return exchange(port, requests, false, 3000);
}

// For "HTTP/1.1 200 OK" the characters at index 9 to 11 are "200". An empty reply, or one that is
// not HTTP, gives 0, which the hostile rows accept as "closed without an answer".
int statusOf(const QByteArray &reply)
{
    if (!reply.startsWith("HTTP/1."))
        return 0; // closed without an answer
    return reply.mid(9, 3).toInt();
}

// The hex digest is used only to compare file contents without keeping whole files in lists.
QByteArray sha1(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex();
}

// The contents of every file under a folder, as a sorted list of hashes.
QList<QByteArray> contentsUnder(const QString &dir)
{
    // Sorted so the order in which folders are walked does not matter. The result is compared with
    // folderContents, which is sorted the same way.
    QList<QByteArray> hashes;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        hashes.append(sha1(readBytes(it.next())));
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

} // namespace

// One FeedServer, started in initTestCase, serves every test slot. Slots run in declaration order,
// so the gPodder round sees the files that earlier slots left behind. stopsAndRestarts comes last
// because it stops the server.
class TestFeedServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_folder is the served storage folder. m_outside is a sibling folder that holds the target
    // of the symlink that must not be followed.
    QString m_lame, m_folder, m_outside;
    FeedServer m_server;
    // Set once the server has started, since the URL needs the port it was given.
    QString m_feedUrl;

    // The URL prefix of everything served: address, the running server's port, the token, and a
    // trailing slash. It is only meaningful after start has succeeded.
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2/")
            .arg(m_server.port())
            .arg(QString::fromLatin1(token));
    }

    // A tagged MP3 file in the folder, made by the real lame.
    bool makeMp3(const QString &name, const QString &title, const QDateTime &date, int seconds)
    {
        // One WAV tone per duration, kept in the temporary folder and reused when another MP3 of
        // the same length is made.
        const QString wav = m_dir.filePath(QStringLiteral("tone%1.wav").arg(seconds));
        if (!QFile::exists(wav) && !writeBytes(wav, test::toneWav(seconds)))
            return false;
        const QString mp3 = m_folder + QLatin1Char('/') + name;
        // execute returns the exit code, and a negative value if lame cannot be started or
        // crashes, so any failure returns false.
        if (QProcess::execute(m_lame, {QStringLiteral("--silent"), wav, mp3}) != 0)
            return false;
        // The artist becomes an episode's author and the lyrics its description, as
        // listsOnlyTheFolderMp3Files and feedparserReadsTheFeed check.
        Mp3Tags tags;
        tags.title = title;
        tags.artist = QStringLiteral("Ann Example");
        tags.album = QStringLiteral("Inbox");
        tags.date = date;
        tags.lyrics = QStringLiteral("The narration of ") + title;
        return bool(WriteMp3Tags(mp3, tags));
    }

    // Hashes only the files ListEpisodes reports, so the link, lock, playlist, hidden and partial
    // decoys are left out. A client that downloaded exactly the feed's episodes yields the same
    // sorted list.
    QList<QByteArray> folderContents() const
    {
        QList<QByteArray> hashes;
        for (const Episode &e : ListEpisodes(m_folder))
            hashes.append(sha1(readBytes(m_folder + QLatin1Char('/') + e.file)));
        std::sort(hashes.begin(), hashes.end());
        return hashes;
    }

    // --noproxy * keeps proxy variables in the environment from rerouting loopback requests. -s
    // suppresses the progress meter, so out holds only the body or the -w text. --max-time bounds
    // each call to 30 s.
    Run curl(const QStringList &args)
    {
        return run(QStringLiteral("curl"),
                   QStringList{QStringLiteral("--noproxy"), QStringLiteral("*"),
                               QStringLiteral("-s"), QStringLiteral("--max-time"),
                               QStringLiteral("30")} +
                       args);
    }

    // Called after requests that might upset the server, to show it still answers a plain feed
    // request with 200.
    void goodRequestAnswers()
    {
        const QByteArray reply = rawRequest(m_server.port(), "GET /" + token +
                                                                 "/feed.xml HTTP/1.1\r\nHost: x\r\n"
                                                                 "Connection: close\r\n\r\n");
        QCOMPARE(statusOf(reply), 200);
    }

private Q_SLOTS:
    // Every later slot depends on what is set up here. Without lame the whole test case is
    // skipped, because the episodes are real encoded MP3 files.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_lame = FindLame(QString());
        if (m_lame.isEmpty())
            QSKIP("the lame encoder is not installed");
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("storage"));
        m_outside = m_dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(m_outside));
        // The title contains <, > and &, so the feed's XML escaping is exercised. Its date of 1
        // December is older than the next file's, so it lists second.
        QVERIFY(makeMp3(QStringLiteral("Meeting notes.mp3"),
                        QStringLiteral("Meeting <notes> & more"),
                        QDateTime(QDate(2026, 12, 1), QTime(9, 0)), 2));
        // A name with non-ASCII letters, a '#' and a '%', all of which must be percent-encoded in
        // the enclosure URL.
        QVERIFY(makeMp3(QStringLiteral("Grüße #2 100%.mp3"), QStringLiteral("Grüße"),
                        QDateTime(QDate(2026, 12, 3), QTime(10, 30)), 3));
        // Not to be served: outside the folder, reached by a link; the folder's other files.
        QVERIFY(writeBytes(m_outside + QStringLiteral("/secret.mp3"), outsideMarker));
        // A link inside the folder that points outside it. listsOnlyTheFolderMp3Files expects it
        // unlisted, and the "symlink out" row expects 404.
        QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.mp3"),
                            m_folder + QStringLiteral("/link.mp3")));
        // Decoys that each carry outsideMarker: a lock file, a non-MP3 file, a hidden MP3 and a
        // partial download. None may be listed or served.
        QVERIFY(writeBytes(m_folder + QStringLiteral("/.sonavell-export.lock"), outsideMarker));
        QVERIFY(writeBytes(m_folder + QStringLiteral("/playlist.m3u"), outsideMarker));
        QVERIFY(writeBytes(m_folder + QStringLiteral("/.hidden.mp3"), outsideMarker));
        QVERIFY(writeBytes(m_folder + QStringLiteral("/partly.mp3.part"), outsideMarker));

        FeedServer::Config config;
        config.folder = m_folder;
        config.token = token;
        // A PNG signature followed by the text "cover". conditionalRequests checks that the cover
        // body ends with exactly these bytes.
        config.coverPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + "cover";
        config.address = QStringLiteral("127.0.0.1");
        // A two-second idle limit. idleConnectionsAreDropped allows 8 s for 200 idle connections
        // to be closed under it.
        config.idleSeconds = 2;
        // No port is set here. The test requires a non-zero port afterwards, and every later slot
        // reads it from m_server.port().
        const Status started = m_server.start(config);
        QVERIFY2(started.ok(), qPrintable(started.error()));
        QVERIFY(m_server.running());
        QVERIFY(m_server.port() != 0);
        m_feedUrl = base() + QStringLiteral("feed.xml");
    }

    void listsOnlyTheFolderMp3Files()
    {
        // Of the files written in initTestCase, only the two MP3s made by lame are episodes. They
        // come newest first by tag date: 3 December before 1 December.
        const QList<Episode> episodes = ListEpisodes(m_folder);
        QCOMPARE(episodes.size(), 2);
        // Newest first, by the tag's date.
        QCOMPARE(episodes[0].title, QStringLiteral("Grüße"));
        // An episode's file is the name's bytes (UTF-8 here), not a QString; nameNotUtf8Served
        // relies on that.
        QCOMPARE(episodes[0].file, QStringLiteral("Grüße #2 100%.mp3").toUtf8());
        // The duration is taken from the audio: the 3-second tone gives 3.
        QCOMPARE(episodes[0].seconds, 3);
        QCOMPARE(episodes[0].author, QStringLiteral("Ann Example"));
        QCOMPARE(episodes[0].description, QStringLiteral("The narration of Grüße"));
        QCOMPARE(episodes[1].title, QStringLiteral("Meeting <notes> & more"));
        QCOMPARE(episodes[1].seconds, 2);
        // The size is that of the file on disk after tagging, which is what the enclosure length
        // must match.
        QCOMPARE(episodes[1].bytes,
                 QFileInfo(m_folder + QStringLiteral("/Meeting notes.mp3")).size());
        // The same while the file is unchanged, another once it is rewritten.
        QCOMPARE(ListEpisodes(m_folder)[1].guid, episodes[1].guid);
        QVERIFY(episodes[0].guid != episodes[1].guid);
    }

    // A second server on the port the first one holds must fail, say "taken", and not count as
    // running. m_server keeps serving.
    void portTakenIsReported()
    {
        FeedServer second;
        FeedServer::Config config;
        config.folder = m_folder;
        config.token = token;
        config.address = QStringLiteral("127.0.0.1");
        config.port = m_server.port();
        const Status s = second.start(config);
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(QStringLiteral("taken")), qPrintable(s.error()));
        QVERIFY(!second.running());
    }

    // The Python script prints a JSON digest of what feedparser read. bozo 0 means it parsed the
    // feed without complaint.
    void feedparserReadsTheFeed()
    {
        const QString script = QStringLiteral(
            "import feedparser, html, json, sys\n"
            "d = feedparser.parse(sys.argv[1])\n"
            "print(json.dumps({'bozo': d.bozo, 'status': d.get('status'),"
            " 'image': d.feed.get('image', {}).get('href', ''), 'link': d.feed.get('link', ''),"
            " 'entries': [{'title': e.title, 'id': e.id, 'duration': e.get('itunes_duration'),"
            " 'author': e.get('author'), 'shown': html.unescape(e.get('summary', '')),"
            " 'href': e.enclosures[0].href, 'length': e.enclosures[0].length,"
            " 'type': e.enclosures[0].type} for e in d.entries]}))\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keeps feedparser's HTTP fetch from going through a proxy set in the environment.
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
        // The distribution's python3-feedparser, also when another python3 comes first on PATH.
        QString python;
        // Tries the first python3 on PATH, then the one in /usr/bin, and keeps the first that can
        // import feedparser.
        for (const QString &candidate :
             {QStandardPaths::findExecutable(QStringLiteral("python3")),
              QStandardPaths::findExecutable(QStringLiteral("python3"),
                                             {QStringLiteral("/usr/bin")})}) {
            if (!candidate.isEmpty() &&
                run(candidate, {QStringLiteral("-c"), QStringLiteral("import feedparser")})
                        .exitCode == 0) {
                python = candidate;
                break;
            }
        }
        if (python.isEmpty())
            QSKIP("python3-feedparser is not installed");
        const Run r = run(python, {QStringLiteral("-c"), script, m_feedUrl}, env);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject feed = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(feed[QStringLiteral("bozo")].toInt(), 0);
        QCOMPARE(feed[QStringLiteral("status")].toInt(), 200);
        // The cover and channel link must come back as absolute URLs under base().
        QCOMPARE(feed[QStringLiteral("image")].toString(), base() + QStringLiteral("cover.png"));
        QCOMPARE(feed[QStringLiteral("link")].toString(), base());
        const QJsonArray entries = feed[QStringLiteral("entries")].toArray();
        const QList<Episode> episodes = ListEpisodes(m_folder);
        QCOMPARE(entries.size(), episodes.size());
        // Entries are compared index by index, so the feed must keep ListEpisodes' newest-first
        // order.
        for (int i = 0; i < episodes.size(); ++i) {
            const QJsonObject e = entries[i].toObject();
            QCOMPARE(e[QStringLiteral("title")].toString(), episodes[i].title);
            QCOMPARE(e[QStringLiteral("id")].toString(), episodes[i].guid);
            // The expected duration "0:00:0N" fits only single-digit seconds, which the 2 s and 3
            // s episodes are: 3 gives "0:00:03".
            QCOMPARE(e[QStringLiteral("duration")].toString(),
                     QStringLiteral("0:00:0%1").arg(episodes[i].seconds));
            QCOMPARE(e[QStringLiteral("author")].toString(), QStringLiteral("Ann Example"));
            // The summary is HTML-unescaped before comparing, so the description must survive the
            // feed's escaping unchanged.
            QCOMPARE(e[QStringLiteral("shown")].toString(), episodes[i].description);
            QCOMPARE(e[QStringLiteral("type")].toString(), QStringLiteral("audio/mpeg"));
            QCOMPARE(e[QStringLiteral("length")].toString(), QString::number(episodes[i].bytes));
            // The link itself fetches the file.
            const QString href = e[QStringLiteral("href")].toString();
            QVERIFY2(href.startsWith(base()), qPrintable(href));
            // The body goes to a file, so stdout holds only the -w status code. Each enclosure is
            // then compared byte for byte with its file.
            const Run got = curl({QStringLiteral("-o"), m_dir.filePath(QStringLiteral("got.mp3")),
                                  QStringLiteral("-w"), QStringLiteral("%{http_code}"), href});
            QCOMPARE(got.out, QByteArray("200"));
            QCOMPARE(readBytes(m_dir.filePath(QStringLiteral("got.mp3"))),
                     readBytes(m_folder + QLatin1Char('/') + episodes[i].file));
        }
    }

    // first is the file offset where the expected body starts, and -1 means no body is compared.
    // length is the expected Content-Length.
    void curlHeadAndRanges_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first"); // -1: no body expected
        QTest::addColumn<qint64>("length");
        // Read from the file as tagged in initTestCase, so every row works with the same size.
        const qint64 size = QFileInfo(m_folder + QStringLiteral("/Meeting notes.mp3")).size();
        QTest::newRow("whole") << QStringList() << 200 << qint64(0) << size;
        QTest::newRow("head") << QStringList{QStringLiteral("-I")} << 200 << qint64(-1) << size;
        // Byte ranges are inclusive: 10-109 is 100 bytes starting at offset 10.
        QTest::newRow("a-b") << QStringList{QStringLiteral("-r"), QStringLiteral("10-109")} << 206
                             << qint64(10) << qint64(100);
        // An open-ended range runs to the last byte: from offset 1000, size - 1000 bytes.
        QTest::newRow("a-") << QStringList{QStringLiteral("-r"), QStringLiteral("1000-")} << 206
                            << qint64(1000) << size - 1000;
        // A suffix range asks for the last 50 bytes, which start at size - 50.
        QTest::newRow("-n") << QStringList{QStringLiteral("-r"), QStringLiteral("-50")} << 206
                            << size - 50 << qint64(50);
        // An end past the file is cut to the last byte, so 5-999999999 gives size - 5 bytes from
        // offset 5.
        QTest::newRow("b past the end")
            << QStringList{QStringLiteral("-r"), QStringLiteral("5-999999999")} << 206 << qint64(5)
            << size - 5;
        QTest::newRow("unsatisfiable")
            << QStringList{QStringLiteral("-r"), QString::number(size) + QStringLiteral("-")} << 416
            << qint64(-1) << qint64(0);
        // More than one range is answered with the whole file and 200, not a multipart reply.
        QTest::newRow("several ranges: all")
            << QStringList{QStringLiteral("-r"), QStringLiteral("0-1,5-6")} << 200 << qint64(0)
            << size;
        // HEAD with a range gives 206 and a Content-Length of 10, and no body is compared.
        QTest::newRow("head of a range")
            << QStringList{QStringLiteral("-I"), QStringLiteral("-r"), QStringLiteral("0-9")} << 206
            << qint64(-1) << qint64(10);
    }

    void curlHeadAndRanges()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, length);
        const QString body = m_dir.filePath(QStringLiteral("body"));
        const QString headers = m_dir.filePath(QStringLiteral("headers"));
        // Removes the previous row's body so it cannot pass for this row's.
        QFile::remove(body);
        const QString url = base() + QStringLiteral("Meeting%20notes.mp3");
        const Run r =
            curl(args + QStringList{QStringLiteral("-o"), body, QStringLiteral("-D"), headers,
                                    QStringLiteral("-w"), QStringLiteral("%{http_code}"), url});
        QCOMPARE(r.out.toInt(), status);
        const QByteArray head = readBytes(headers).toLower();
        // Every answer carries an ETag and Last-Modified, including 416.
        QVERIFY2(head.contains("etag: \""), head.constData());
        QVERIFY(head.contains("last-modified: "));
        const QByteArray whole = readBytes(m_folder + QStringLiteral("/Meeting notes.mp3"));
        // A 416 answer has no content headers to check beyond its Content-Range.
        if (status == 416) {
            QVERIFY(head.contains("content-range: bytes */" + QByteArray::number(whole.size())));
            return;
        }
        QVERIFY(head.contains("content-type: audio/mpeg"));
        QVERIFY(head.contains("accept-ranges: bytes"));
        QVERIFY2(head.contains("content-length: " + QByteArray::number(length)), head.constData());
        if (status == 206)
            QVERIFY(head.contains("content-range: bytes "));
        if (first >= 0)
            QCOMPARE(readBytes(body), whole.mid(first, length));
    }

    // The validators come from a HEAD request and are sent back in If-None-Match and
    // If-Modified-Since headers.
    void conditionalRequests()
    {
        const QString url = base() + QStringLiteral("Meeting%20notes.mp3");
        const Run head = curl({QStringLiteral("-I"), url});
        QByteArray etag, modified;
        for (const QByteArray &line : head.out.split('\n')) {
            if (line.toLower().startsWith("etag:"))
                etag = line.mid(5).trimmed();
            if (line.toLower().startsWith("last-modified:"))
                modified = line.mid(14).trimmed();
        }
        QVERIFY(!etag.isEmpty());
        const auto status = [&](const QByteArray &header) {
            return curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                         QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                         QString::fromLatin1(header), url})
                .out.toInt();
        };
        QCOMPARE(status("If-None-Match: " + etag), 304);
        // A list of tags matches when any one of them matches.
        QCOMPARE(status("If-None-Match: \"other\", " + etag), 304);
        QCOMPARE(status("If-None-Match: \"other\""), 200);
        QCOMPARE(status("If-Modified-Since: " + modified), 304);
        // A date before the file's modification time means the file has changed, so it is sent in
        // full.
        QCOMPARE(status("If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT"), 200);
        // The feed itself, so a phone's update costs nothing when nothing changed.
        const Run feed = curl({QStringLiteral("-D"), QStringLiteral("-"), QStringLiteral("-o"),
                               QStringLiteral("/dev/null"), m_feedUrl});
        QVERIFY(feed.out.toLower().contains("content-type: application/rss+xml; charset=utf-8"));
        QByteArray feedTag;
        for (const QByteArray &line : feed.out.split('\n'))
            if (line.toLower().startsWith("etag:"))
                feedTag = line.mid(5).trimmed();
        QVERIFY(!feedTag.isEmpty());
        // The feed has its own ETag, so an unchanged feed costs a 304 with no body.
        QCOMPARE(curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                       QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                       QStringLiteral("If-None-Match: ") + QString::fromLatin1(feedTag), m_feedUrl})
                     .out,
                 QByteArray("304"));
        // -D - writes the headers to stdout ahead of the body, so one output shows both the
        // content type and the final cover bytes.
        const Run cover =
            curl({QStringLiteral("-D"), QStringLiteral("-"), base() + QStringLiteral("cover.png")});
        QVERIFY(cover.out.toLower().contains("content-type: image/png"));
        QVERIFY(cover.out.endsWith("\x89PNG\r\n\x1a\ncover"));
    }

    // allowed lists the acceptable statuses for each row. Some rows accept several answers, or a
    // plain close (0).
    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("allowed"); // 0: closed without an answer
        const QByteArray t = token;
        // Connection: close lets the server end the exchange after one reply, so rawRequest
        // returns without waiting out its timeout.
        const auto get = [](const QByteArray &path) {
            return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        };
        const QList<int> notFound{404};
        QTest::newRow("wrong token") << get("/Tok3n-secret_4243/feed.xml") << notFound;
        QTest::newRow("token prefix") << get("/Tok3n/feed.xml") << notFound;
        QTest::newRow("token longer") << get("/" + t + "x/feed.xml") << notFound;
        QTest::newRow("missing token") << get("/feed.xml") << notFound;
        QTest::newRow("root") << get("/") << notFound;
        QTest::newRow("listing") << get("/" + t + "/") << notFound;
        QTest::newRow("token only") << get("/" + t) << notFound;
        // Path traversal in each form — literal, percent-encoded dots, and an encoded slash — must
        // give 404, never a file outside the folder or a second pass through the token.
        QTest::newRow("dot dot") << get("/" + t + "/../outside/secret.mp3") << notFound;
        QTest::newRow("dot dot into token") << get("/" + t + "/../" + t + "/feed.xml") << notFound;
        QTest::newRow("encoded dot dot") << get("/" + t + "/%2e%2e/outside/secret.mp3") << notFound;
        QTest::newRow("encoded dot dot slash")
            << get("/" + t + "/%2e%2e%2Foutside%2Fsecret.mp3") << notFound;
        // An encoded slash between the token and the name is not a path separator.
        QTest::newRow("encoded slash") << get("/" + t + "%2FMeeting%20notes.mp3") << notFound;
        QTest::newRow("nul") << get("/" + t + "/Meeting%20notes.mp3%00.txt") << notFound;
        // An encoded leading slash must not turn into an absolute path on the machine.
        QTest::newRow("absolute") << get("/" + t + "/%2Fetc%2Fpasswd") << notFound;
        QTest::newRow("symlink out") << get("/" + t + "/link.mp3") << notFound;
        // The four decoys from initTestCase are refused, although they sit inside the folder.
        QTest::newRow("lock file") << get("/" + t + "/.sonavell-export.lock") << notFound;
        QTest::newRow("playlist") << get("/" + t + "/playlist.m3u") << notFound;
        QTest::newRow("hidden mp3") << get("/" + t + "/.hidden.mp3") << notFound;
        QTest::newRow("part file") << get("/" + t + "/partly.mp3.part") << notFound;
        QTest::newRow("cover under another token") << get("/x/cover.png") << notFound;
        // A request line of 1 MiB may be refused by status or by closing. Either way, the check
        // that follows shows the server still answers.
        QTest::newRow("1 MB request line")
            << get("/" + t + "/" + QByteArray(1 << 20, 'a')) << QList<int>{0, 414, 431, 400};
        QTest::newRow("1 MB header")
            << QByteArray("GET /" + t + "/feed.xml HTTP/1.1\r\nHost: x\r\nX-Big: " +
                          QByteArray(1 << 20, 'b') + "\r\n\r\n")
            << QList<int>{0, 431, 400, 413};
        const QList<int> notAllowed{405};
        // Each method sends a 3-byte body. hostileRequests also requires the 405 answer to name
        // GET and HEAD in Allow.
        for (const char *method : {"POST", "PUT", "DELETE", "PATCH"})
            QTest::newRow(method) << QByteArray(QByteArray(method) + " /" + t +
                                                "/Meeting%20notes.mp3 HTTP/1.1\r\nHost: x\r\n"
                                                "Content-Length: 3\r\nConnection: close\r\n\r\nabc")
                                  << notAllowed;
        // Binary bytes that are not an HTTP request line; only a close, 400 or 505 is accepted.
        QTest::newRow("not HTTP") << QByteArray(
                                         "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n")
                                  << QList<int>{0, 400, 505};
    }

    void hostileRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, allowed);
        const QByteArray reply = rawRequest(m_server.port(), request);
        // The first 200 bytes of the reply make the failure message.
        QVERIFY2(allowed.contains(statusOf(reply)), reply.left(200).constData());
        QVERIFY(!reply.contains(outsideMarker));
        if (statusOf(reply) == 405)
            QVERIFY(reply.toLower().contains("allow: get, head"));
        // Each hostile request is followed by a normal one, and the MP3 must still exist, so no
        // row breaks the server or removes files.
        goodRequestAnswers();
        // Nothing was changed by it.
        QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/Meeting notes.mp3")));
    }

    // Requests as clients other than a browser send them: several on one connection without
    // waiting, and in absolute form (RFC 9112, 3.2.2).
    void requestsOfOtherClients()
    {
        // No Connection: close here, so the server may keep the connection open for the requests
        // that follow.
        const QByteArray feed = "GET /" + token + "/feed.xml HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray cover = "GET /" + token + "/cover.png HTTP/1.1\r\nHost: x\r\n\r\n";
        // Kept open for writing, and closed for writing after the last request: both are the
        // client's to choose.
        const QByteArray missing = "GET /" + token + "/none.mp3 HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray head =
            "HEAD /" + token + "/Meeting%20notes.mp3 HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray range =
            "GET /" + token +
            "/Meeting%20notes.mp3 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n";
        QList<QByteArray> replies;
        // Four three-request sequences, starting with a feed, a 404, a HEAD and a range. Each is
        // sent twice, once kept open and once half-closed.
        for (const QByteArray &requests : {feed + cover + feed, missing + cover + feed,
                                           head + cover + range, range + cover + feed}) {
            replies.append(pipelined(m_server.port(), requests));
            replies.append(rawRequest(m_server.port(), requests));
        }
        for (const QByteArray &reply : std::as_const(replies)) {
            QVERIFY(statusOf(reply) != 0);
            // Counts status lines; a response body that contained "HTTP/1.1 " would skew this
            // count.
            const int answers = int(reply.count("HTTP/1.1 "));
            // Each answered in order, or the first answered and the connection closed as it
            // says.
            if (answers == 1) {
                QVERIFY2(reply.toLower().contains("connection: close"),
                         reply.left(400).constData());
            } else {
                // With three answers, searching for "HTTP/1.1 " from index 1 finds the second
                // status line. The cover's image/png must fall between the second and the third,
                // which shows the replies kept request order.
                QCOMPARE(answers, 3);
                const qsizetype second = reply.indexOf("HTTP/1.1 ", 1);
                QVERIFY(reply.indexOf("image/png") > second);
                QVERIFY(reply.indexOf("image/png") < reply.indexOf("HTTP/1.1 ", second + 1));
            }
        }

        // The Host header and the absolute URLs carry the server's own address and port.
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_server.port());
        const auto absolute = [&](const QByteArray &target) {
            return rawRequest(m_server.port(), "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                                   "\r\nConnection: close\r\n\r\n");
        };
        const QByteArray byAbsolute = absolute("http://" + host + "/" + token + "/feed.xml");
        QCOMPARE(statusOf(byAbsolute), 200);
        QVERIFY(byAbsolute.contains("<rss"));
        // The scheme is matched without regard to case.
        QCOMPARE(statusOf(absolute("HTTP://" + host + "/" + token + "/cover.png")), 200);
        QCOMPARE(statusOf(absolute("http://" + host + "/wrong/feed.xml")), 404);
        QCOMPARE(statusOf(absolute("http://" + host + "/" + token + "/../outside/secret.mp3")),
                 404);
        // An absolute URL with no path at all names no file.
        QCOMPARE(statusOf(absolute("http://" + host)), 404);
    }

    // A file whose name is not valid UTF-8 (copied from an old Latin-1 system) is listed and
    // served under its own bytes, percent-encoded.
    void nameNotUtf8Served()
    {
        // The lone byte 0xE9 is Latin-1 and not valid UTF-8, so the name cannot round-trip through
        // a QString.
        const QByteArray name = "Caf\xe9 menu.mp3";
        // The folder is encoded through Qt, but the name's raw bytes are appended as they are, so
        // Qt never re-encodes them.
        const QByteArray path = QFile::encodeName(m_folder) + '/' + name;
        const QByteArray bytes = readBytes(m_folder + QStringLiteral("/Meeting notes.mp3"));
        {
            // Written with POSIX open so the file gets exactly these name bytes. Its content is a
            // copy of "Meeting notes.mp3", tags included.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
            ::close(fd);
        }
        // Unlinks the file when the slot ends, also when a QVERIFY returns early, so later slots
        // such as the gPodder round see the usual folder.
        const auto removed = qScopeGuard([&] { ::unlink(path.constData()); });
        QList<Episode> episodes = ListEpisodes(m_folder);
        const auto it = std::find_if(episodes.cbegin(), episodes.cend(),
                                     [&](const Episode &e) { return e.file == name; });
        QVERIFY(it != episodes.cend());
        QCOMPARE(it->title, QStringLiteral("Meeting <notes> & more")); // from its tags
        QCOMPARE(it->bytes, bytes.size());
        const Run xml = curl({m_feedUrl});
        // Each raw byte is percent-encoded as it is: 0xE9 becomes %E9 and the space %20.
        const QByteArray url = base().toLatin1() + "Caf%E9%20menu.mp3";
        QVERIFY2(xml.out.contains(url), xml.out.constData());
        const Run got =
            curl({QStringLiteral("-o"), m_dir.filePath(QStringLiteral("cafe.mp3")),
                  QStringLiteral("-w"), QStringLiteral("%{http_code}"), QString::fromLatin1(url)});
        QCOMPARE(got.out, QByteArray("200"));
        QCOMPARE(readBytes(m_dir.filePath(QStringLiteral("cafe.mp3"))), bytes);
        // The same name as UTF-8 is another name, and not there.
        QCOMPARE(statusOf(rawRequest(m_server.port(), "GET /" + token +
                                                          "/Caf%C3%A9%20menu.mp3 HTTP/1.1\r\n"
                                                          "Host: x\r\nConnection: close\r\n\r\n")),
                 404);
    }

    // 200 connections each send five bytes of a request line and then stay silent. The server must
    // drop them under its idle limit.
    void idleConnectionsAreDropped()
    {
        QList<int> sockets;
        for (int i = 0; i < 200; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(m_server.port());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
            // Half a request line, then nothing.
            ::send(s, "GET /", 5, MSG_NOSIGNAL);
            sockets.append(s);
        }
        // Every one is closed within a few idle limits (2 s here), none answered with content.
        QElapsedTimer timer;
        timer.start();
        int open = sockets.size();
        QList<bool> closed(sockets.size(), false);
        // Every 50 ms each open socket is read without blocking. 0 means the server closed it, and
        // an error other than EAGAIN means it was reset; EAGAIN means still open. The loop stops
        // at 15 s in any case.
        while (open > 0 && timer.elapsed() < 15000) {
            for (int i = 0; i < sockets.size(); ++i) {
                if (closed[i])
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(sockets[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    closed[i] = true;
                    --open;
                }
            }
            // qWait keeps the event loop running between rounds instead of sleeping.
            QTest::qWait(50);
        }
        for (const int s : sockets)
            ::close(s);
        QCOMPARE(open, 0);
        // Within 8 s, four times the 2 s idle limit, and the server still answers a normal request
        // afterwards.
        QVERIFY(timer.elapsed() < 8000);
        goodRequestAnswers();
    }

    // gPodder gets its own home and download folders under the temporary folder, so a user's
    // gPodder data is never touched.
    void gpodderSubscribesAndDownloads()
    {
        const QString gpo = QStandardPaths::findExecutable(QStringLiteral("gpo"));
        if (gpo.isEmpty())
            QSKIP("gPodder's gpo is not installed");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GPODDER_HOME"), m_dir.filePath(QStringLiteral("gpodder")));
        const QString downloads = m_dir.filePath(QStringLiteral("downloads"));
        env.insert(QStringLiteral("GPODDER_DOWNLOAD_DIR"), downloads);
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
        const auto gpoRun = [&](const QStringList &args) {
            const Run r = run(gpo, args, env);
            // Empty on success; otherwise the output, which becomes the QVERIFY2 message.
            return r.exitCode == 0 ? QByteArray() : r.out + r.err;
        };
        QByteArray failed = gpoRun({QStringLiteral("subscribe"), m_feedUrl});
        QVERIFY2(failed.isEmpty(), failed.constData());
        failed = gpoRun({QStringLiteral("update")});
        QVERIFY2(failed.isEmpty(), failed.constData());
        failed = gpoRun({QStringLiteral("download")});
        QVERIFY2(failed.isEmpty(), failed.constData());
        // What gPodder downloaded must equal the episode files by content, no more and no fewer.
        QCOMPARE(contentsUnder(downloads), folderContents());

        // New files: the next round fetches them and only them.
        QVERIFY(makeMp3(QStringLiteral("Later.mp3"), QStringLiteral("Later"),
                        QDateTime(QDate(2026, 12, 5), QTime(8, 0)), 1));
        QVERIFY(makeMp3(QStringLiteral("Latest.mp3"), QStringLiteral("Latest"),
                        QDateTime(QDate(2026, 12, 6), QTime(8, 0)), 2));
        // The time is taken before waiting 1.1 s, so files written by the next download have later
        // timestamps even where timestamps have whole-second resolution.
        const QDateTime before = QDateTime::currentDateTime();
        QTest::qWait(1100);
        failed = gpoRun({QStringLiteral("update")});
        QVERIFY2(failed.isEmpty(), failed.constData());
        failed = gpoRun({QStringLiteral("download")});
        QVERIFY2(failed.isEmpty(), failed.constData());
        QCOMPARE(contentsUnder(downloads), folderContents());
        int fresh = 0;
        QDirIterator it(downloads, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            fresh += QFileInfo(it.next()).lastModified() > before ? 1 : 0;
        // Only the two new episodes are newer than before, so the earlier downloads were not
        // fetched again.
        QCOMPARE(fresh, 2);
    }

    // A phone that goes away in the middle of a large file: the server carries on.
    void abortedDownloads()
    {
        // 8 MiB, far more than the socket buffers hold, so the server is still sending when the
        // client leaves.
        const QString big = m_folder + QStringLiteral("/big.mp3");
        // Zeros: in a file of 0xff bytes every byte looks like the start of an MPEG frame to the
        // tag library, which reads the feed's durations.
        QVERIFY(writeBytes(big, QByteArray(8 << 20, '\0')));
        for (int i = 0; i < 10; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A small receive buffer makes the server's writes back up sooner.
            const int small = 4096;
            ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(m_server.port());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
            const QByteArray request = "GET /" + token + "/big.mp3 HTTP/1.1\r\nHost: x\r\n\r\n";
            QCOMPARE(::send(s, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                     ssize_t(request.size()));
            char buf[1024];
            pollfd p{s, POLLIN, 0};
            // Waits for the start of the answer, so the server is mid-transfer when the socket is
            // closed.
            QVERIFY(::poll(&p, 1, 5000) == 1);
            QVERIFY(::recv(s, buf, sizeof buf, 0) > 0);
            // Unread data at close: the server's next write meets a reset connection.
            ::close(s);
        }
        // The server lets go of each broken connection as it next writes to it; on a busy
        // machine that takes a moment, after which it answers as before.
        QTest::qWait(300);
        const QByteArray good =
            "GET /" + token + "/feed.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        // Retries for up to 10 s until the server answers a normal request with 200 again.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(rawRequest(m_server.port(), good)), 200, 10000);
        // Removed so the file does not show up in ListEpisodes in later slots.
        QVERIFY(QFile::remove(big));
    }

    // FeedXml is given hand-made episodes with control characters, a CDATA terminator, a closing
    // tag inside the author, and a file name containing a slash and "..". The output must match
    // the stored golden file byte for byte.
    void feedXmlGolden()
    {
        QList<Episode> episodes;
        Episode a;
        a.file = "A & B <c> #1 100%.mp3";
        a.bytes = 12345;
        a.title = QStringLiteral("Title with <markup> & \"quotes\"\x01 and a bell\x07");
        a.author = QStringLiteral("Ann </itunes:author><evil/>");
        a.description = QStringLiteral("]]> narration\nwith lines\x0b and ünïcode");
        a.date = QDateTime(QDate(2026, 12, 1), QTime(9, 5, 7), QTimeZone::utc());
        // 3725 seconds is 1 hour, 2 minutes and 5 seconds.
        a.seconds = 3725;
        a.guid = QStringLiteral("0123abcd");
        Episode b;
        b.file = QStringLiteral("Grüße/../x.mp3").toUtf8();
        b.bytes = 1;
        b.title = QStringLiteral("Second");
        b.guid = QStringLiteral("ffff");
        episodes << a << b;
        Channel channel;
        channel.description = QStringLiteral("Spoken items");
        channel.author = QStringLiteral("Sonavell");
        channel.coverUrl = QStringLiteral("http://192.168.1.2:8080/tok/cover.png");
        const QByteArray xml =
            FeedXml(channel, episodes, QStringLiteral("http://192.168.1.2:8080/tok/"));
        const QString golden = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/feed/data/feed.xml");
        // With SONAVELL_WRITE_GOLDEN set, the golden file is rewritten from this output before the
        // comparison, so the comparison then passes.
        if (qEnvironmentVariableIsSet("SONAVELL_WRITE_GOLDEN"))
            QVERIFY(writeBytes(golden, xml));
        QCOMPARE(QString::fromUtf8(xml), QString::fromUtf8(readBytes(golden)));
    }

    // Declared last because it stops the shared server. The restart on the same port must succeed
    // and answer again.
    void stopsAndRestarts()
    {
        const quint16 port = m_server.port();
        m_server.stop();
        QVERIFY(!m_server.running());
        // Once stopped, the old port gives no HTTP answer at all.
        QCOMPARE(statusOf(rawRequest(port, "GET / HTTP/1.0\r\n\r\n")), 0);
        FeedServer::Config config;
        config.folder = m_folder;
        config.token = token;
        config.address = QStringLiteral("127.0.0.1");
        config.port = port;
        const Status s = m_server.start(config);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        goodRequestAnswers();
    }
};

// A QCoreApplication main with no GUI, which runs the test slots in declaration order.
QTEST_GUILESS_MAIN(TestFeedServer)
#include "tst_feedserver.moc"
