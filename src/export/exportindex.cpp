/*
 * Keeps, in a JSON file inside an export folder, what each exported file was made from, keyed by
 * its file name. Read returns an empty index when the folder has no file, and a failure when it
 * cannot be read, does not parse to an object, or has another version. write replaces the whole
 * file through QSaveFile and leaves out entries whose file is gone. unchanged compares a wanted
 * entry with the stored one and checks that the file is still there. NarrationDigest gives the hex
 * SHA-256 kept in each entry's digest.
 */
#include "export/exportindex.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace sonavell {

namespace {
// Read rejects every other value, a missing version too, since toInt then gives 0.
constexpr int IndexVersion = 1;
}

QString ExportIndex::FileName()
{
    return QStringLiteral(".sonavell-export.json");
}

Result<ExportIndex> ExportIndex::Read(const QString &folder)
{
    using R = Result<ExportIndex>;
    QFile file(folder + QLatin1Char('/') + FileName());
    // No index is not an error: the index is empty, so every file counts as new.
    if (!file.exists())
        return ExportIndex();
    if (!file.open(QIODevice::ReadOnly))
        return R::failure(
            QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return R::failure(
            QStringLiteral("%1 is damaged: %2").arg(file.fileName(), error.errorString()));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("version")).toInt() != IndexVersion)
        return R::failure(QStringLiteral("%1 is of an unknown version").arg(file.fileName()));
    ExportIndex index;
    const QJsonObject files = root.value(QStringLiteral("files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        // A value that is no object reads as an empty one: empty strings, and 100 for rate and
        // volume.
        const QJsonObject e = it.value().toObject();
        // An index written before pace and loudness could be chosen holds neither: its files
        // were spoken at the voice's own.
        index.m_entries.insert(it.key(), {e.value(QStringLiteral("id")).toString(),
                                          e.value(QStringLiteral("sha256")).toString(),
                                          e.value(QStringLiteral("voice")).toString(),
                                          e.value(QStringLiteral("rate")).toInt(100),
                                          e.value(QStringLiteral("volume")).toInt(100)});
    }
    return index;
}

Status ExportIndex::write(const QString &folder) const
{
    QJsonObject files;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Entries whose file was deleted are dropped here, so the written index lists only files
        // on disk.
        if (!QFileInfo::exists(folder + QLatin1Char('/') + it.key()))
            continue;
        files.insert(it.key(), QJsonObject{{QStringLiteral("id"), it->itemId},
                                           {QStringLiteral("sha256"), it->digest},
                                           {QStringLiteral("voice"), it->voiceId},
                                           {QStringLiteral("rate"), it->rate},
                                           {QStringLiteral("volume"), it->volume}});
    }
    const QJsonObject root{{QStringLiteral("version"), IndexVersion},
                           {QStringLiteral("files"), files}};
    QSaveFile file(folder + QLatin1Char('/') + FileName());
    // QSaveFile writes a temporary file and renames it on commit; any failure leaves the old index
    // untouched.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        return Status::failure(
            QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return Status::success();
}

bool ExportIndex::unchanged(const QString &folder, const QString &fileName,
                            const IndexEntry &entry) const
{
    const auto it = m_entries.constFind(fileName);
    // All five fields must match through the defaulted ==, and the file must still exist.
    return it != m_entries.cend() && *it == entry &&
           QFileInfo::exists(folder + QLatin1Char('/') + fileName);
}

QString NarrationDigest(const QString &markup)
{
    // Hex digits are ASCII, so Latin-1 reads them exactly: 64 lower-case characters.
    return QString::fromLatin1(
        QCryptographicHash::hash(markup.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace sonavell
