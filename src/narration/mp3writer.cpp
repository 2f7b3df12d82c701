#include "narration/mp3writer.h"

#include "common/filehelpers.h"
#include "common/valuetext.h"
#include "platform/mp3encoder.h"
#include "platform/speech/wavrenderer.h"

namespace sonavell {

namespace {

// In the one spelling the encoder and the batch compare.
QString filePath(const QString &folder, const QString &title, const QString &extension)
{
    return CleanAbsolutePath(folder + QLatin1Char('/') + TitleFileName(title) + extension);
}

} // namespace

QString StorageFolder(const SettingsStore &settings, const ProgramFolders &folders)
{
    const QString value = settings.read(Section::Storage, Key::MP3Folder, folders.program);
    if (value.isEmpty())
        return CleanAbsolutePath(folders.mp3());
    return FolderAsTyped(value);
}

QString TitleFileName(const QString &title)
{
    // A line break in a file name breaks the playlist's lines; an escape sequence reaches the
    // terminal of whoever lists the folder.
    QString name = TrimSpaces(WithoutControls(title));
    // A title names a file; it never reaches into another folder.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return TrimSpaces(CutToUtf8Bytes(name, TitleFileNameBytes));
}

QString UniqueBatchTitle(const QString &title, QSet<QString> &used)
{
    const QString name = TitleFileName(title);
    if (!used.contains(name)) {
        used.insert(name);
        return title;
    }
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString candidate = TrimSpaces(
            TrimSpaces(CutToUtf8Bytes(name, TitleFileNameBytes - suffix.size())) + suffix);
        if (!used.contains(candidate)) {
            used.insert(candidate);
            return candidate;
        }
    }
}

Mp3Writer::Mp3Writer(const SettingsStore &settings, WavRenderer &renderer, Mp3Encoder &encoder,
                     ProgramFolders folders)
    : m_settings(settings), m_renderer(renderer), m_encoder(encoder), m_folders(std::move(folders))
{
}

QString Mp3Writer::StorageFolder() const
{
    if (!m_storageFolder.isEmpty())
        return m_storageFolder;
    return sonavell::StorageFolder(m_settings, m_folders);
}

QString Mp3Writer::TempFolder() const
{
    if (!m_tempFolder.isEmpty())
        return m_tempFolder;
    return m_folders.temp();
}

QString Mp3Writer::WavPath(const QString &strTitle) const
{
    return filePath(TempFolder(), strTitle, QStringLiteral(".wav"));
}

QString Mp3Writer::Mp3Path(const QString &strTitle) const
{
    return filePath(StorageFolder(), strTitle, QStringLiteral(".mp3"));
}

Mp3Job Mp3Writer::PrepareFiles(const QString &strTitle)
{
    const QString storage = StorageFolder();
    MakeFolder(storage);
    MakeFolder(TempFolder());
    const Mp3Job job{filePath(TempFolder(), strTitle, QStringLiteral(".wav")),
                     filePath(storage, strTitle, QStringLiteral(".mp3"))};
    // An encoder of an earlier narration of this title may still read the WAV file or write
    // the MP3 file.
    m_encoder.waitUntilFree({job.wavPath, job.mp3Path});
    return job;
}

Status Mp3Writer::RenderWav(const Mp3Job &job, const QString &strBody, const QString &voiceName)
{
    return m_renderer.SpeakTextToFile(job.wavPath, strBody, voiceName);
}

Status Mp3Writer::WriteStringToDisk(const QString &strTitle, const QString &strBody)
{
    const Mp3Job job = PrepareFiles(strTitle);
    if (Status s = RenderWav(job, strBody); !s)
        return s;
    return ConvertWavToMp3(job.wavPath, job.mp3Path);
}

Status Mp3Writer::ConvertWavToMp3(const QString &wavPath, const QString &mp3Path)
{
    m_encoder.waitUntilFree({wavPath, mp3Path});
    // The old MP3 file stays until the encoder's new one is complete: a run that fails, never
    // starts or is stopped leaves it.
    return m_encoder.start(wavPath, mp3Path);
}

} // namespace sonavell
