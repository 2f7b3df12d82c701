#include "common/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace sonavell {

namespace {
QRegularExpression wildcardPattern(const QString &name)
{
    QString re;
    for (const QChar c : name) {
        if (c == QLatin1Char('*'))
            re += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            re += QLatin1Char('.');
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

QString CleanAbsolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString FolderAsTyped(const QString &typed)
{
    if (typed.isEmpty())
        return typed;
    QString path = typed;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = QDir::homePath() + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
}

void DeleteFiles(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash) : QStringLiteral(".");
    const QString name = slash >= 0 ? path.mid(slash + 1) : path;
    if (name.isEmpty())
        return;
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) {
        if (!QFileInfo(path).isDir())
            QFile::remove(path);
        return;
    }
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    const QRegularExpression re = wildcardPattern(name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (re.match(entry).hasMatch())
            QFile::remove(dir.filePath(entry));
    }
}

void MakeFolder(const QString &path)
{
    QDir().mkdir(path);
}

} // namespace sonavell
