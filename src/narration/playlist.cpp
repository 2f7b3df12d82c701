#include "narration/playlist.h"

#include "narration/mp3writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace sonavell {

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
            next.path = QDir::cleanPath(folder.absoluteFilePath(line));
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
        QString title = e.title.isEmpty() ? QFileInfo(e.path).completeBaseName() : e.title;
        title.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        QString path = folder.relativeFilePath(e.path);
        // A line that starts with "#" is a comment to players.
        if (path.startsWith(QLatin1Char('#')))
            path.prepend(QStringLiteral("./"));
        text += "#EXTINF:" + QByteArray::number(e.seconds) + ',' + title.toUtf8() + '\n' +
                path.toUtf8() + '\n';
    }
    QSaveFile file(playlistPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return Status::failure(
            QStringLiteral("The playlist %1 could not be written: %2")
                .arg(QDir::toNativeSeparators(playlistPath), file.errorString()));
    return Status::success();
}

} // namespace sonavell
