#pragma once

#include "audiosink.h"

#include <QFileDevice>
#include <QString>

#include <memory>

namespace sonavell {

// Writes a RIFF/WAVE file of 16-bit PCM in the format begun with. The file appears, replacing
// any old one, only when finish() succeeds: until then the samples go to a temporary file in the
// same folder, which is removed if the writing fails or is abandoned. The folder must exist.
class WavFileSink : public AudioSink
{
public:
    enum class Interim {
        Hidden,   // a temporary name of the system's choosing
        PartFile, // path + ".part", a name that whoever watches the writer can clean up after it
    };
    explicit WavFileSink(QString path, Interim interim = Interim::Hidden);
    ~WavFileSink() override;
    WavFileSink(const WavFileSink &) = delete;
    WavFileSink &operator=(const WavFileSink &) = delete;

    Status begin(const AudioFormat &format) override;
    Status write(const qint16 *samples, qsizetype count) override;
    Status finish() override;

    static QString PartialPath(const QString &path);

private:
    // The interim file gone, unless it has become the file.
    void abandon();

    QString m_path;
    Interim m_interim;
    std::unique_ptr<QFileDevice> m_file;
    AudioFormat m_format;
    quint64 m_dataBytes = 0;
};

// One whole buffer into a file.
Status WriteWavFile(const QString &path, const AudioBuffer &audio);

// The header's 44 bytes for that much sample data.
QByteArray WavHeader(const AudioFormat &format, quint32 dataBytes);

} // namespace sonavell
