#pragma once

#include "common/programfolder.h"
#include "common/result.h"
#include "common/settings.h"

#include <QSet>
#include <QString>

#include <climits>

namespace sonavell {

class Mp3Encoder;

// The two files of one narration: the WAV file that waits in the temp folder, the MP3 file it
// becomes in the storage folder.
struct Mp3Job
{
    QString wavPath;
    QString mp3Path;
};
class WavRenderer;

// Where the MP3 files go, decided anew at every call: "Storage"/"MP3Folder" as the user typed it
// (FolderAsTyped: relative to the home folder, one spelling); absent, the program folder; empty,
// the program folder followed by "/MP3". Always an absolute path, so that every file of a batch
// has one name wherever it is compared or shown.
QString StorageFolder(const SettingsStore &settings, const ProgramFolders &folders);

// The most bytes a title's file name takes: NAME_MAX less the longest suffix any file made from
// it gets (".mp3.tags.part", the tags' copy beside the MP3 file; ".wav.part", ".mp3.part" and a
// saved file's ".XXXXXX" are shorter).
inline constexpr qsizetype TitleFileNameBytes = NAME_MAX - qsizetype(sizeof(".mp3.tags.part") - 1);

// A title as the name of one file in its folder: control characters out (WithoutControls), outer
// spaces removed, every "/" made a "-", and cut to TitleFileNameBytes at a character boundary.
// Nothing else changes, so quotes, "$(...)", backticks or a leading "-" stay as they are.
QString TitleFileName(const QString &title);

// The title, or its file name cut shorter and followed by " (2)", " (3)" … when an earlier item
// of the batch has a file of that name (used holds the batch's TitleFileName()s): no item of a
// batch overwrites another's files, also when long titles differ only after the cut.
QString UniqueBatchTitle(const QString &title, QSet<QString> &used);

// Turns narrations into MP3 files named after their titles: the WAV file waits in the temp
// folder of the program folder, the encoder makes the MP3 file in the storage folder.
class Mp3Writer
{
public:
    // The renderer is the in-process Speech or one that renders in helper processes.
    Mp3Writer(const SettingsStore &settings, WavRenderer &renderer, Mp3Encoder &encoder,
              ProgramFolders folders);

    QString StorageFolder() const;
    QString TempFolder() const;
    // Folders chosen by a caller instead of the settings' storage folder and the program's temp
    // folder; empty goes back to those.
    void setStorageFolder(const QString &folder) { m_storageFolder = folder; }
    void setTempFolder(const QString &folder) { m_tempFolder = folder; }
    QString WavPath(const QString &strTitle) const;
    QString Mp3Path(const QString &strTitle) const;

    // The steps of WriteStringToDisk, for a caller that renders elsewhere: the folders made and
    // the title's files free of earlier encoders; the WAV file rendered (from any thread, several
    // at once); then ConvertWavToMp3.
    Mp3Job PrepareFiles(const QString &strTitle);
    // An empty voice name renders with the configured voice.
    Status RenderWav(const Mp3Job &job, const QString &strBody,
                     const QString &voiceName = QString());
    // Renders strBody into the title's WAV file and starts the encoder on it; does not wait for
    // the encoder, except for one still at work on this title's files. A failure leaves the
    // title's MP3 file as it was.
    Status WriteStringToDisk(const QString &strTitle, const QString &strBody);
    // Hands the files to the encoder, which starts now or when a place is free; the old MP3
    // file stays until the new one is complete and takes its name.
    Status ConvertWavToMp3(const QString &wavPath, const QString &mp3Path);

private:
    const SettingsStore &m_settings;
    WavRenderer &m_renderer;
    Mp3Encoder &m_encoder;
    ProgramFolders m_folders;
    QString m_storageFolder;
    QString m_tempFolder;
};

} // namespace sonavell
