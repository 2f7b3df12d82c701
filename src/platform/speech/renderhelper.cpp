#include "renderhelper.h"

#include "wavfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace sonavell {

namespace {

const QString HelperName = QStringLiteral("sonavell-render");

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString FindRenderHelper(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(HelperName),
          dir.filePath(QStringLiteral("../libexec/sonavell/") + HelperName)}) {
        if (isProgram(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return {};
}

HelperWavRenderer::HelperWavRenderer(Speech &speech, std::function<QString()> locate)
    : m_speech(speech), m_locate(std::move(locate))
{
}

Status HelperWavRenderer::SpeakTextToFile(const QString &wavPath, const QString &text)
{
    // The voice is chosen here, from this program's settings: the helper reads none.
    const Result<QString> voiceId = m_speech.fileVoiceId();
    if (!voiceId)
        return Status::failure(voiceId.error());
    const QString program = m_locate();
    if (program.isEmpty())
        return m_speech.SpeakTextToFile(wavPath, text);

    QProcess helper;
    helper.setProgram(program);
    // Absolute, so that a title beginning with "-" is never read as an option.
    helper.setArguments({*voiceId, QFileInfo(wavPath).absoluteFilePath()});
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.start();
    if (!helper.waitForStarted(-1))
        return m_speech.SpeakTextToFile(wavPath, text);
    helper.write(text.toUtf8());
    helper.closeWriteChannel();
    helper.waitForFinished(-1);
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0)
        return Status::success();

    // A helper that died mid-way leaves its part file; the old WAV file stays as it was.
    QFile::remove(WavFileSink::PartialPath(QFileInfo(wavPath).absoluteFilePath()));
    const QString reason = QString::fromUtf8(helper.readAllStandardError()).trimmed();
    if (helper.exitStatus() == QProcess::CrashExit)
        return Status::failure(
            QStringLiteral("The narration's renderer %1 crashed%2")
                .arg(program, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    if (reason.isEmpty())
        return Status::failure(QStringLiteral("The narration's renderer %1 failed (exit code %2)")
                                   .arg(program)
                                   .arg(helper.exitCode()));
    return Status::failure(reason);
}

} // namespace sonavell
