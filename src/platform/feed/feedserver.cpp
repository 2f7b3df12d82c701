/*
 * Serves the podcast folder over HTTP with libmicrohttpd. start binds the listening socket itself
 * and hands it to the library, with answer as the request handler and the State as its argument.
 * answer checks the path's shape and secret token, then the method, and routes the request.
 * feed.xml is rebuilt from ListEpisodes on every request, cover.png comes from the configured
 * bytes, and any other name the folder lists is streamed with conditional and range support. stop
 * must end the daemon before the State is freed, because the handler threads read it.
 */
#include "platform/feed/feed.h"
#include "platform/feed/mp3names.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::feed {

// Everything a request handler reads; the daemon's threads hold a pointer to it, so it must
// outlive the daemon. port is the port actually bound, which differs from config.port when that is
// 0.
struct FeedServer::State
{
    Config config;
    MHD_Daemon *daemon = nullptr;
    quint16 port = 0;
};

namespace {

// The same time whether the guess shares a long prefix with the token or none.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    // A length mismatch seeds diff, and the loop always runs over the whole secret, padding a
    // short guess with zeros, so the time depends only on the secret's length. An empty secret
    // never matches.
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (qsizetype i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    return diff == 0 && !secret.isEmpty();
}

QByteArray httpDate(const QDateTime &when)
{
    // HTTP's fixed date form, with English names from the C locale and the time always in GMT.
    return QLocale::c()
        .toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QDateTime fromHttpDate(const char *value)
{
    if (!value)
        return {};
    // Only that same fixed form is parsed; any other form gives an invalid time, which notModified
    // treats as no condition at all.
    QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(value).trimmed(),
                                          QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

const char *header(MHD_Connection *c, const char *name)
{
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
}

// libmicrohttpd keeps its own reference to a queued response, so ours is released at once, on
// every path, whether the queueing worked or not.
MHD_Result queue(MHD_Connection *c, unsigned status, MHD_Response *r)
{
    const MHD_Result done = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return done;
}

MHD_Result answerEmpty(MHD_Connection *c, unsigned status)
{
    // A zero-length persistent buffer needs neither a copy nor a free.
    MHD_Response *r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return queue(c, status, r);
}

// The If-None-Match list names this entity tag (or any).
bool matchesTag(const char *ifNoneMatch, const QByteArray &etag)
{
    // Weak tags are compared as strong ones: the list W/"a", "b" matches both the tag "a" and the
    // tag "b".
    for (QByteArray tag : QByteArray(ifNoneMatch).split(',')) {
        tag = tag.trimmed();
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == "*" || tag == etag)
            return true;
    }
    return false;
}

// Answers 304 when the client's copy is current.
bool notModified(MHD_Connection *c, const QByteArray &etag, const QDateTime &modified)
{
    // When If-None-Match is sent, it decides alone and If-Modified-Since is ignored. The date test
    // works in whole seconds, because HTTP dates carry no fraction.
    if (const char *inm = header(c, MHD_HTTP_HEADER_IF_NONE_MATCH))
        return matchesTag(inm, etag);
    const QDateTime since = fromHttpDate(header(c, MHD_HTTP_HEADER_IF_MODIFIED_SINCE));
    return since.isValid() && modified.isValid() &&
           modified.toSecsSinceEpoch() <= since.toSecsSinceEpoch();
}

void addValidators(MHD_Response *r, const QByteArray &etag, const QDateTime &modified)
{
    MHD_add_response_header(r, MHD_HTTP_HEADER_ETAG, etag.constData());
    if (modified.isValid())
        MHD_add_response_header(r, MHD_HTTP_HEADER_LAST_MODIFIED, httpDate(modified).constData());
}

MHD_Result answerNotModified(MHD_Connection *c, const QByteArray &etag, const QDateTime &modified)
{
    MHD_Response *r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    addValidators(r, etag, modified);
    return queue(c, MHD_HTTP_NOT_MODIFIED, r);
}

MHD_Result answerBytes(MHD_Connection *c, const QByteArray &body, const char *type,
                       const QDateTime &modified)
{
    // The tag is the quoted SHA-1 of the body, so a rebuilt but identical feed still matches the
    // phone's cached copy.
    const QByteArray etag =
        '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() + '"';
    if (notModified(c, etag, modified))
        return answerNotModified(c, etag, modified);
    // The library copies the body, because the QByteArray is freed when this function returns.
    MHD_Response *r = MHD_create_response_from_buffer(
        size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    addValidators(r, etag, modified);
    return queue(c, MHD_HTTP_OK, r);
}

struct ByteRange
{
    // Inclusive byte offsets.
    qint64 first = 0, last = 0;
};

// nullopt: the whole file; an empty range (first > last): not satisfiable.
std::optional<ByteRange> parseRange(const char *value, qint64 size)
{
    if (!value)
        return std::nullopt;
    const QByteArray v = QByteArray(value).trimmed();
    if (!v.startsWith("bytes="))
        return std::nullopt;
    const QByteArray range = v.mid(6).trimmed();
    // More than one range would need a multipart answer; the whole file serves as well.
    if (range.contains(','))
        return std::nullopt;
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray a = range.left(dash).trimmed(), b = range.mid(dash + 1).trimmed();
    // At most 18 digits, so toLongLong cannot overflow a qint64.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const auto number = [](const QByteArray &s) {
        return digits.match(QString::fromLatin1(s)).hasMatch();
    };
    const ByteRange none{1, 0};
    // Suffix form, for a file of 1000 bytes: bytes=-200 gives 800-999 and bytes=-5000 gives 0-999,
    // while bytes=-0, or any suffix on an empty file, cannot be satisfied.
    if (a.isEmpty()) {
        if (!number(b))
            return std::nullopt;
        const qint64 n = b.toLongLong();
        if (n == 0 || size == 0)
            return none;
        return ByteRange{qMax<qint64>(0, size - n), size - 1};
    }
    if (!number(a) || (!b.isEmpty() && !number(b)))
        return std::nullopt;
    // For 1000 bytes: bytes=500- gives 500-999, bytes=900-2000 is cut to 900-999, bytes=1000-
    // cannot be satisfied, and bytes=5-3 is ignored, so the whole file is sent.
    const qint64 first = a.toLongLong();
    qint64 last = b.isEmpty() ? size - 1 : b.toLongLong();
    if (!b.isEmpty() && last < first)
        return std::nullopt; // syntactically invalid: ignored
    if (first >= size)
        return none;
    return ByteRange{first, qMin(last, size - 1)};
}

MHD_Result answerFile(MHD_Connection *c, const QString &folder, const QByteArray &name)
{
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return answerEmpty(c, MHD_HTTP_NOT_FOUND);
    // The name is one the feed lists, but the folder may have changed since: never follow a
    // link, and only ever a regular file.
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dir);
    struct stat st
    {
    };
    if (fd < 0)
        return answerEmpty(c, MHD_HTTP_NOT_FOUND);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return answerEmpty(c, MHD_HTTP_NOT_FOUND);
    }
    const qint64 size = st.st_size;
    // Last-Modified has whole seconds only, but the tag also carries the nanoseconds, so a rewrite
    // within one second that keeps the size still changes the tag. The size is written in hex:
    // 1000 bytes starts the tag with "3e8-.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, QTimeZone::utc());
    const QByteArray etag = '"' + QByteArray::number(size, 16) + '-' +
                            QByteArray::number(qint64(st.st_mtim.tv_sec), 16) + '-' +
                            QByteArray::number(qint64(st.st_mtim.tv_nsec), 16) + '"';
    // Checked before any range, so a matching condition answers 304 even to a range request.
    if (notModified(c, etag, modified)) {
        ::close(fd);
        return answerNotModified(c, etag, modified);
    }
    std::optional<ByteRange> range = parseRange(header(c, MHD_HTTP_HEADER_RANGE), size);
    // A range for an older version of the file would splice two versions.
    if (const char *ifRange = header(c, MHD_HTTP_HEADER_IF_RANGE); ifRange && etag != ifRange)
        range.reset();
    if (range && range->first > range->last) {
        ::close(fd);
        MHD_Response *r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_RANGE,
                                ("bytes */" + QByteArray::number(size)).constData());
        addValidators(r, etag, modified);
        return queue(c, MHD_HTTP_RANGE_NOT_SATISFIABLE, r);
    }
    // Without a range the whole file is sent from offset 0; the range 900-999 sends 100 bytes from
    // offset 900.
    const qint64 first = range ? range->first : 0;
    const qint64 length = range ? range->last - range->first + 1 : size;
    // Takes the descriptor; it is closed with the response.
    MHD_Response *r =
        MHD_create_response_from_fd_at_offset64(uint64_t(length), fd, uint64_t(first));
    // On failure the library did not take the descriptor, so it is closed here.
    if (!r) {
        ::close(fd);
        return answerEmpty(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "audio/mpeg");
    MHD_add_response_header(r, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    addValidators(r, etag, modified);
    // Content-Range repeats the clamped range, for example bytes 900-999/1000.
    if (range)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_RANGE,
                                ("bytes " + QByteArray::number(range->first) + '-' +
                                 QByteArray::number(range->last) + '/' + QByteArray::number(size))
                                    .constData());
    return queue(c, range ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK, r);
}

// The address the phone used, for the feed's links; only a plain host[:port] is taken over.
QString baseUrl(MHD_Connection *c, const FeedServer::State &state)
{
    // Accepts a bracketed IPv6 literal, or a name of letters, digits, dots and hyphens, with an
    // optional port. A missing Host header gives an empty string, which fails.
    static const QRegularExpression plainHost(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]{1,253})(:[0-9]{1,5})?$"));
    QString host = QString::fromLatin1(header(c, MHD_HTTP_HEADER_HOST));
    if (!plainHost.match(host).hasMatch()) {
        host = state.config.address == QLatin1String("0.0.0.0") ? QStringLiteral("127.0.0.1")
                                                                : state.config.address;
        host += QLatin1Char(':') + QString::number(state.port);
    }
    // The token is percent-encoded so it stays one path segment, and the trailing slash lets
    // FeedXml add file names directly.
    return QStringLiteral("http://") + host + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(state.config.token))) +
           QLatin1Char('/');
}

// The path of a request target in absolute form ("http://host:port/path"); any other as it is.
QByteArray originForm(const char *url)
{
    const QByteArray target(url);
    for (const QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://")}) {
        if (target.size() > scheme.size() &&
            target.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0) {
            const qsizetype slash = target.indexOf('/', scheme.size());
            return slash < 0 ? QByteArray("/") : target.mid(slash);
        }
    }
    return target;
}

MHD_Result answer(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                  const char *, size_t *, void **)
{
    // cls is the State pointer given to MHD_start_daemon; handlers only read it, from several
    // threads at once.
    const auto &state = *static_cast<const FeedServer::State *>(cls);
    // The path arrives still percent-encoded: it is split first, so an encoded slash or NUL
    // stays inside its segment. A target in absolute form (as sent to a proxy) names the
    // same path after its scheme and host.
    const QByteArray path = originForm(url);
    // /token/feed.xml splits into an empty string, the token and feed.xml. Any other shape,
    // including a trailing slash, gets 404.
    const QList<QByteArray> segments = path.split('/');
    if (segments.size() != 3 || !segments[0].isEmpty() ||
        !sameSecret(QByteArray::fromPercentEncoding(segments[1]), state.config.token))
        return answerEmpty(c, MHD_HTTP_NOT_FOUND);
    // The method is checked only after the token, so a wrong token gets 404 whatever the method.
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return answerEmpty(c, MHD_HTTP_METHOD_NOT_ALLOWED);
    // The file system's own bytes, valid UTF-8 or not: only a name the folder lists is served.
    const QByteArray name = QByteArray::fromPercentEncoding(segments[2]);
    // Decoding can turn %00 or %2F into a NUL or a slash, which would cut the name short or leave
    // the folder, so both answer 404.
    if (name.contains('\0') || name.contains('/'))
        return answerEmpty(c, MHD_HTTP_NOT_FOUND);
    // The feed, with every file's tags, is built anew for each request. Its Last-Modified is the
    // newest file's modification time; an empty folder leaves that time invalid, so no
    // Last-Modified is sent.
    if (name == "feed.xml") {
        const QList<Episode> episodes = ListEpisodes(state.config.folder);
        Channel channel;
        const QString base = baseUrl(c, state);
        if (!state.config.coverPng.isEmpty())
            channel.coverUrl = base + QStringLiteral("cover.png");
        QDateTime newest;
        for (const Episode &e : episodes)
            newest = qMax(newest, e.modified);
        return answerBytes(c, FeedXml(channel, episodes, base),
                           "application/rss+xml; charset=utf-8", newest);
    }
    // Without a configured cover, cover.png falls through to the MP3 check and gets 404. The cover
    // has no Last-Modified, so only its tag validates it.
    if (name == "cover.png" && !state.config.coverPng.isEmpty())
        return answerBytes(c, state.config.coverPng, "image/png", QDateTime());
    // Only a name in the current listing is served, which keeps hidden files, links and other
    // files out even when they exist in the folder.
    if (!Mp3FileNames(state.config.folder).contains(name))
        return answerEmpty(c, MHD_HTTP_NOT_FOUND);
    return answerFile(c, state.config.folder, name);
}

// Leaves the path encoded for answer() to split.
size_t keepEncoded(void *, MHD_Connection *, char *s)
{
    // Returning the unchanged length tells the library the string was left as it is.
    return std::strlen(s);
}

} // namespace

FeedServer::FeedServer() = default;

FeedServer::~FeedServer()
{
    stop();
}

Status FeedServer::start(const Config &config)
{
    // Stopping first means calling start on a running server replaces it; a failed start leaves
    // the server stopped.
    stop();
    const auto failed = [](const QString &why) {
        return Status::failure(QStringLiteral("The feed server did not start: ") + why);
    };
    if (config.token.isEmpty())
        return failed(QStringLiteral("no secret path"));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config.port);
    if (::inet_pton(AF_INET, config.address.toLatin1().constData(), &addr.sin_addr) != 1)
        return failed(QStringLiteral("%1 is no IPv4 address").arg(config.address));
    // The socket is bound here so that the reason it cannot be is known.
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // SO_REUSEADDR lets a restart bind the port again while old connections still linger in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(sock, 64) != 0) {
        const int e = errno;
        ::close(sock);
        return failed(e == EADDRINUSE
                          ? QStringLiteral("port %1 is taken by another program").arg(config.port)
                          : QString::fromLocal8Bit(std::strerror(e)));
    }
    // With port 0 the kernel chooses the port, and getsockname reads back the one it gave.
    socklen_t len = sizeof addr;
    ::getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);

    auto state = std::make_unique<State>();
    state->config = config;
    state->port = ntohs(addr.sin_port);
    // A small pool: a slow phone or a folder's tags being read never holds up the others.
    state->daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO, 0, nullptr, nullptr, &answer, state.get(),
        MHD_OPTION_LISTEN_SOCKET, MHD_socket(sock), MHD_OPTION_THREAD_POOL_SIZE, unsigned(2),
        MHD_OPTION_CONNECTION_LIMIT, unsigned(config.maxConnections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(config.perAddress),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(config.idleSeconds),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024), MHD_OPTION_UNESCAPE_CALLBACK,
        &keepEncoded, nullptr, MHD_OPTION_END);
    if (!state->daemon) {
        ::close(sock);
        return failed(QStringLiteral("the HTTP library refused the settings"));
    }
    // m_state is set only once the daemon runs, so running() reports whether a daemon is up.
    m_state = std::move(state);
    return Status::success();
}

void FeedServer::stop()
{
    // The daemon is stopped before the State it reads is freed.
    if (m_state && m_state->daemon)
        MHD_stop_daemon(m_state->daemon);
    m_state.reset();
}

bool FeedServer::running() const
{
    return m_state != nullptr;
}

quint16 FeedServer::port() const
{
    // 0 while stopped.
    return m_state ? m_state->port : 0;
}

} // namespace sonavell::feed
