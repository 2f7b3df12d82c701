#include "narration/playlist.h"

#include "common/filehelpers.h"
#include "common/valuetext.h"
#include "narration/mp3writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace sonavell {

namespace {

// The line that names one file: its path relative to the playlist, unless that could be read
// as anything but the whole path (a line break or other control character in it, outer white
// space that readers trim); then its file URL, where such characters are percent-encoded.
QByteArray pathLine(const QDir &folder, const QString &path)
{
    QString relative = folder.relativeFilePath(path);
    const bool plain = WithoutControls(relative) == relative && relative.trimmed() == relative;
    if (!plain)
        return QUrl::fromLocalFile(CleanAbsolutePath(folder.absoluteFilePath(path))).toEncoded();
    // A line that starts with "#" is a comment to players; one with a ":" before its first "/"
    // may be taken for a URL.
    if (relative.startsWith(QLatin1Char('#')) ||
        relative.section(QLatin1Char('/'), 0, 0).contains(QLatin1Char(':')))
        relative.prepend(QStringLiteral("./"));
    return relative.toUtf8();
}

} // namespace

QString PlaylistPath(const QString &storageFolder, const QString &name)
{
    const QString file = TitleFileName(name);
    if (file.isEmpty())
        return {};
    return storageFolder + QLatin1Char('/') + file + QStringLiteral(".m3u8");
}

QList<PlaylistEntry> ReadPlaylist(const QString &playlistPath)
{
    QList<PlaylistEntry> entries;
    QFile file(playlistPath);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QDir folder = QFileInfo(playlistPath).absoluteDir();
    PlaylistEntry next;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            const qsizetype comma = line.indexOf(QLatin1Char(','));
            next.seconds = line.mid(8, comma < 0 ? -1 : comma - 8).trimmed().toInt();
            next.title = comma < 0 ? QString() : line.mid(comma + 1);
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            const QUrl url =
                line.startsWith(QLatin1String("file:")) ? QUrl(line, QUrl::StrictMode) : QUrl();
            next.path = url.isLocalFile() ? CleanAbsolutePath(url.toLocalFile())
                                          : QDir::cleanPath(folder.absoluteFilePath(line));
            entries.append(std::exchange(next, PlaylistEntry{}));
        }
    }
    return entries;
}

Status AddToPlaylist(const QString &playlistPath, const QList<PlaylistEntry> &files)
{
    const QDir folder = QFileInfo(playlistPath).absoluteDir();
    QList<PlaylistEntry> entries;
    for (const PlaylistEntry &old : ReadPlaylist(playlistPath)) {
        const bool again = std::any_of(files.begin(), files.end(), [&](const PlaylistEntry &f) {
            return QDir::cleanPath(folder.absoluteFilePath(f.path)) == old.path;
        });
        if (!again && QFileInfo(old.path).isFile())
            entries.append(old);
    }
    entries += files;

    QByteArray text = "#EXTM3U\n";
    for (const PlaylistEntry &e : std::as_const(entries)) {
        const QString title =
            WithoutControls(e.title.isEmpty() ? QFileInfo(e.path).completeBaseName() : e.title);
        text += "#EXTINF:" + QByteArray::number(e.seconds) + ',' + title.toUtf8() + '\n' +
                pathLine(folder, e.path) + '\n';
    }
    QSaveFile file(playlistPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return Status::failure(
            QStringLiteral("The playlist %1 could not be written: %2")
                .arg(QDir::toNativeSeparators(playlistPath), file.errorString()));
    return Status::success();
}

} // namespace sonavell
