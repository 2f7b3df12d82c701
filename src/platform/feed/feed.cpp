/*
 * Lists the MP3 files of a folder and turns them into an RSS 2.0 podcast feed. Mp3FileNames gives
 * the names as raw bytes. ListEpisodes opens each file through a directory descriptor, reads its
 * tags and size, derives a GUID and sorts the episodes newest first. FeedXml writes the channel
 * and one item per episode, with enclosure URLs built from the same raw names. Every text value
 * goes through xmlSafe before it reaches the writer.
 */
#include "platform/feed/feed.h"

#include "platform/feed/mp3names.h"
#include "platform/mp3tags/mp3tags.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::feed {

namespace {

// XML 1.0 cannot carry most control characters, not even escaped.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that are kept;
        // U+FFFE and U+FFFF are not XML characters either, so they are dropped too.
        if (u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d)
            continue;
        if (u == 0xfffe || u == 0xffff)
            continue;
        out.append(c);
    }
    return out;
}

QString rfc822(const QDateTime &when)
{
    // The C locale keeps day and month names in English whatever the user's language, and the time
    // is converted to UTC so the fixed +0000 offset is true.
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
           QStringLiteral(" +0000");
}

QString duration(int seconds)
{
    // Hours are neither wrapped nor padded: 3725 seconds gives 1:02:05, and 90000 gives 25:00:00.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void text(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeTextElement(name, xmlSafe(value));
}

// The namespace URI that writeNamespace binds to the itunes prefix, so the elements written with
// it come out as itunes:author, itunes:image and itunes:duration.
const QString itunes = QStringLiteral("http://www.itunes.com/dtds/podcast-1.0.dtd");

} // namespace

QList<QByteArray> Mp3FileNames(const QString &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        // d_name is taken as raw bytes. The test below also needs at least one byte before a
        // case-insensitive .mp3, so Talk.MP3 counts and a bare .mp3 never does.
        const QByteArray name(entry->d_name);
        // Hidden files are ours or another program's work in progress.
        if (name.startsWith('.') || name.size() < 5 || name.right(4).toLower() != ".mp3")
            continue;
        // Without following links, a symbolic link reports itself and fails S_ISREG, so a link to
        // an MP3 is never listed; an entry that vanished since readdir fails fstatat and is
        // skipped.
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names.append(name);
    }
    ::closedir(dir);
    // Byte order keeps the listing the same from run to run, and ListEpisodes' stable sort falls
    // back to it on equal dates.
    std::sort(names.begin(), names.end());
    return names;
}

QList<Episode> ListEpisodes(const QString &folder)
{
    QList<Episode> episodes;
    // Each file is opened relative to this descriptor, so the folder is resolved only once; a
    // folder that cannot be opened yields an empty list.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return episodes;
    for (const QByteArray &name : Mp3FileNames(folder)) {
        // Read through its descriptor: a name that is not valid UTF-8 has no QString path.
        const int fd =
            ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        // O_NOFOLLOW makes a name that was replaced by a link since the listing fail to open, and
        // O_NONBLOCK keeps a FIFO put in its place from stalling the open. The fstat below rejects
        // anything that is not a regular file.
        if (fd < 0)
            continue;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        // The tag reader and Mp3Seconds get a path to the open descriptor, so they read the very
        // file checked above. The path exists only while fd is open, so the close comes after both
        // of them.
        const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
        Episode e;
        e.file = name;
        e.bytes = st.st_size;
        // Kept to the millisecond, so a rewrite within the same second that keeps the size still
        // gives a new GUID below.
        e.modified = QDateTime::fromMSecsSinceEpoch(
            qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, QTimeZone::utc());
        if (const Result<Mp3Tags> tags = ReadMp3Tags(path)) {
            e.title = tags->title;
            e.author = tags->artist;
            e.description = tags->lyrics;
            e.date = tags->date;
        }
        // With no title tag, the name without its last extension is used: show.part1.mp3 becomes
        // show.part1.
        if (e.title.isEmpty())
            e.title = QFileInfo(QFile::decodeName(name)).completeBaseName();
        if (!e.date.isValid())
            e.date = e.modified;
        e.seconds = Mp3Seconds(path);
        ::close(fd);
        // A rewritten file is a new episode to the phone; an untouched one stays the same.
        const QByteArray identity = name + '\0' + QByteArray::number(e.bytes) + '\0' +
                                    QByteArray::number(e.modified.toMSecsSinceEpoch());
        // The SHA-1 of name, size and milliseconds, as 40 hex digits; the NUL separators keep two
        // different combinations from running together into the same bytes.
        e.guid = QString::fromLatin1(
            QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex());
        episodes.append(e);
    }
    ::close(dir);
    // Newest first by date. The sort is stable, so episodes with equal dates keep the byte order
    // of their names.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const Episode &a, const Episode &b) { return a.date > b.date; });
    return episodes;
}

QByteArray FeedXml(const Channel &channel, const QList<Episode> &episodes, const QString &baseUrl)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Called before the root element is opened, so the itunes prefix is declared once on rss
    // rather than on each element that uses it.
    xml.writeNamespace(itunes, QStringLiteral("itunes"));
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    text(xml, QStringLiteral("title"), channel.title);
    // RSS 2.0 requires a link: the feed's own folder is the only page there is.
    text(xml, QStringLiteral("link"), baseUrl);
    text(xml, QStringLiteral("description"), channel.description);
    if (!channel.author.isEmpty())
        xml.writeTextElement(itunes, QStringLiteral("author"), xmlSafe(channel.author));
    if (!channel.coverUrl.isEmpty()) {
        xml.writeStartElement(QStringLiteral("image"));
        text(xml, QStringLiteral("url"), channel.coverUrl);
        text(xml, QStringLiteral("title"), channel.title);
        text(xml, QStringLiteral("link"), baseUrl);
        xml.writeEndElement();
        xml.writeEmptyElement(itunes, QStringLiteral("image"));
        xml.writeAttribute(QStringLiteral("href"), xmlSafe(channel.coverUrl));
    }
    for (const Episode &e : episodes) {
        xml.writeStartElement(QStringLiteral("item"));
        text(xml, QStringLiteral("title"), e.title);
        if (!e.author.isEmpty())
            xml.writeTextElement(itunes, QStringLiteral("author"), xmlSafe(e.author));
        if (e.date.isValid())
            text(xml, QStringLiteral("pubDate"), rfc822(e.date));
        // Readers take a description as HTML; the narration is plain text.
        text(xml, QStringLiteral("description"), e.description.toHtmlEscaped());
        if (e.seconds >= 0)
            xml.writeTextElement(itunes, QStringLiteral("duration"), duration(e.seconds));
        // The name's raw bytes are percent-encoded, so a space becomes %20 and a name that is not
        // valid UTF-8 still decodes back to the same bytes in the server's fromPercentEncoding.
        xml.writeEmptyElement(QStringLiteral("enclosure"));
        xml.writeAttribute(QStringLiteral("url"),
                           xmlSafe(baseUrl + QString::fromLatin1(e.file.toPercentEncoding())));
        xml.writeAttribute(QStringLiteral("length"), QString::number(e.bytes));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("audio/mpeg"));
        // isPermaLink=false tells readers that the GUID is an opaque ID and not a URL.
        xml.writeStartElement(QStringLiteral("guid"));
        xml.writeAttribute(QStringLiteral("isPermaLink"), QStringLiteral("false"));
        xml.writeCharacters(xmlSafe(e.guid));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    // Closes channel and then rss, after the items have closed themselves in the loop.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace sonavell::feed
