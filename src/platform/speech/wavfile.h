#pragma once

#include "audiosink.h"

#include <QSaveFile>
#include <QString>

#include <memory>

namespace sonavell {

// Writes a RIFF/WAVE file of 16-bit PCM in the format begun with. The file appears, replacing
// any old one, only when finish() succeeds: until then the samples go to a temporary file in the
// same folder, which is removed if the writing fails or is abandoned. The folder must exist.
class WavFileSink : public AudioSink
{
public:
    explicit WavFileSink(QString path);
    ~WavFileSink() override;
    WavFileSink(const WavFileSink &) = delete;
    WavFileSink &operator=(const WavFileSink &) = delete;

    Status begin(const AudioFormat &format) override;
    Status write(const qint16 *samples, qsizetype count) override;
    Status finish() override;

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    AudioFormat m_format;
    quint64 m_dataBytes = 0;
};

// One whole buffer into a file.
Status WriteWavFile(const QString &path, const AudioBuffer &audio);

// The header's 44 bytes for that much sample data.
QByteArray WavHeader(const AudioFormat &format, quint32 dataBytes);

} // namespace sonavell
