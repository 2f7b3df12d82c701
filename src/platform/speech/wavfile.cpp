/*
 * Writes 16-bit PCM audio as RIFF/WAVE files. WavFileSink::begin opens an interim file, either a
 * QSaveFile or path + ".part", and writes a header whose data size is zero. write appends
 * little-endian samples and counts their bytes. finish rewrites the header with the real size and
 * then commits the save file or renames the part file onto the path. Any failure calls abandon,
 * which drops the interim file, and the destructor does the same for a sink that was never
 * finished. WriteWavFile runs begin, write and finish once over a whole buffer.
 */
#include "wavfile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <utility>

namespace sonavell {

namespace {

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

constexpr int HeaderBytes = 44;

} // namespace

QByteArray WavHeader(const AudioFormat &format, quint32 dataBytes)
{
    // Each frame holds two bytes per channel: stereo gives a block align of 4.
    const quint16 blockAlign = quint16(format.channels * 2);
    QByteArray h;
    h.reserve(HeaderBytes);
    h.append("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, which is the 36 remaining header
    // bytes plus the data: 1000 data bytes give 1036.
    put32(h, 36 + dataBytes);
    h.append("WAVE", 4);
    h.append("fmt ", 4);
    put32(h, 16);
    put16(h, 1); // PCM
    put16(h, quint16(format.channels));
    put32(h, quint32(format.sampleRate));
    // The byte rate is sampleRate times blockAlign: 22050 Hz mono gives 44100.
    put32(h, quint32(format.sampleRate) * blockAlign);
    put16(h, blockAlign);
    put16(h, 16);
    h.append("data", 4);
    put32(h, dataBytes);
    return h;
}

WavFileSink::WavFileSink(QString path, Interim interim)
    : m_path(std::move(path)), m_interim(interim)
{
}

WavFileSink::~WavFileSink()
{
    abandon();
}

QString WavFileSink::PartialPath(const QString &path)
{
    return path + QStringLiteral(".part");
}

void WavFileSink::abandon()
{
    if (!m_file)
        return;
    // A QSaveFile that is never committed removes its temporary file itself.
    if (m_interim == Interim::PartFile) {
        m_file->close();
        QFile::remove(PartialPath(m_path));
    }
    m_file.reset();
}

Status WavFileSink::begin(const AudioFormat &format)
{
    // begin may be called again on the same sink: any earlier interim file is dropped and the byte
    // count restarts at zero.
    abandon();
    m_format = format;
    m_dataBytes = 0;
    if (m_interim == Interim::PartFile)
        m_file = std::make_unique<QFile>(PartialPath(m_path));
    else
        m_file = std::make_unique<QSaveFile>(m_path);
    // The zero-size header reserves the 44 bytes that finish later overwrites in place.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        m_file->write(WavHeader(format, 0)) != HeaderBytes) {
        const QString error = m_file->errorString();
        abandon();
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, error));
    }
    return Status::success();
}

Status WavFileSink::write(const qint16 *samples, qsizetype count)
{
    if (!m_file)
        return Status::failure(QStringLiteral("Cannot write %1: not open").arg(m_path));
    const qint64 bytes = qint64(count) * 2;
    // This limit keeps both size fields within 32 bits. The RIFF size adds 36 to the data bytes,
    // so the data may reach at most 2^32 - 37 bytes.
    if (m_dataBytes + quint64(bytes) > std::numeric_limits<quint32>::max() - 36) {
        abandon();
        return Status::failure(QStringLiteral("Cannot write %1: too long for WAV").arg(m_path));
    }
    qint64 written = 0;
    // On a little-endian host the samples are already in the file's byte order and are written
    // directly; otherwise they are swapped into a copy first.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        written = m_file->write(reinterpret_cast<const char *>(samples), bytes);
    } else {
        QByteArray le(bytes, Qt::Uninitialized);
        qToLittleEndian<qint16>(samples, count, le.data());
        written = m_file->write(le);
    }
    if (written != bytes) {
        const QString error = m_file->errorString();
        abandon();
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, error));
    }
    m_dataBytes += quint64(bytes);
    return Status::success();
}

Status WavFileSink::finish()
{
    if (!m_file)
        return Status::failure(QStringLiteral("Cannot write %1: not open").arg(m_path));
    // The narrowing is exact, because write refused any total above the 32-bit limit.
    const QByteArray header = WavHeader(m_format, quint32(m_dataBytes));
    bool ok = m_file->seek(0) && m_file->write(header) == HeaderBytes;
    // A QSaveFile replaces the path only on commit; a part file is only flushed here and is
    // renamed below.
    if (auto *save = qobject_cast<QSaveFile *>(m_file.get()))
        ok = ok && save->commit();
    else
        ok = ok && m_file->flush();
    // The message is taken before abandon can reset the device that holds it.
    QString error = m_file->errorString();
    if (!ok) {
        abandon();
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, error));
    }
    if (m_interim == Interim::PartFile) {
        m_file->close();
        // rename() replaces an old file of that name in one step.
        if (std::rename(QFile::encodeName(PartialPath(m_path)).constData(),
                        QFile::encodeName(m_path).constData()) != 0) {
            error = qt_error_string(errno);
            abandon();
            return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, error));
        }
    }
    // Resetting after a successful commit or rename leaves abandon, and so the destructor, nothing
    // to remove.
    m_file.reset();
    return Status::success();
}

Status WriteWavFile(const QString &path, const AudioBuffer &audio)
{
    WavFileSink sink(path);
    if (Status s = sink.begin(audio.format); !s)
        return s;
    if (Status s = sink.write(audio.samples.data(), qsizetype(audio.samples.size())); !s)
        return s;
    return sink.finish();
}

} // namespace sonavell
