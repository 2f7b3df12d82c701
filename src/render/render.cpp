#include "render/render.h"

#include "platform/speech/speech.h"

#include <QIODevice>

#include <optional>

namespace sonavell {

namespace {

// Exactly that many bytes, waiting for them (input is unbuffered, so a read blocks until some
// come); fewer only at the end of input.
QByteArray readExactly(QIODevice &input, qint64 count)
{
    QByteArray data;
    while (data.size() < count) {
        const QByteArray part = input.read(count - data.size());
        if (part.isEmpty())
            break;
        data += part;
    }
    return data;
}

// One field, or nothing at the end of input or when the input is not a field.
std::optional<QByteArray> readField(QIODevice &input, bool *malformed)
{
    QByteArray count;
    for (;;) {
        const QByteArray c = readExactly(input, 1);
        if (c.isEmpty()) {
            *malformed = !count.isEmpty();
            return std::nullopt;
        }
        if (c == "\n")
            break;
        count += c;
    }
    bool ok = false;
    const qint64 size = count.toLongLong(&ok);
    if (!ok || size < 0) {
        *malformed = true;
        return std::nullopt;
    }
    QByteArray data = readExactly(input, size);
    if (data.size() != size) {
        *malformed = true;
        return std::nullopt;
    }
    return data;
}

} // namespace

int RunRender(QIODevice &input, QIODevice &output, QIODevice &errors)
{
    int exitStatus = 0;
    // The engine set up for the last voice asked for: a batch keeps to one voice.
    QString engineVoice;
    std::optional<SpeechEngines> engines;
    for (;;) {
        bool malformed = false;
        const auto voiceId = readField(input, &malformed);
        const auto rate = voiceId ? readField(input, &malformed) : std::nullopt;
        const auto volume = rate ? readField(input, &malformed) : std::nullopt;
        const auto wavPath = volume ? readField(input, &malformed) : std::nullopt;
        const auto markup = wavPath ? readField(input, &malformed) : std::nullopt;
        bool rateOk = false;
        bool volumeOk = false;
        const SpeechStyle style{rate ? rate->toInt(&rateOk) : 0,
                                volume ? volume->toInt(&volumeOk) : 0};
        if (!markup || !rateOk || !volumeOk) {
            if (!malformed && !voiceId)
                return exitStatus;
            errors.write("sonavell-render: a job must be five fields, each \"<byte count>\\n\" "
                         "and that many bytes, the second and third whole numbers\n");
            return 2;
        }
        Status rendered = Status::success();
        const QString voice = QString::fromUtf8(*voiceId);
        if (!engines || voice != engineVoice) {
            engines.reset();
            Result<SpeechEngines> made = EnginesForVoice(voice);
            if (made) {
                engines = std::move(*made);
                engineVoice = voice;
            } else {
                rendered = Status::failure(made.error());
            }
        }
        if (rendered)
            rendered = RenderWavFile(*engines, voice, QString::fromUtf8(*markup),
                                     QString::fromUtf8(*wavPath), style);
        const QByteArray reason = rendered ? QByteArray() : rendered.error().toUtf8();
        if (!rendered) {
            exitStatus = 1;
            errors.write(reason + '\n');
        }
        const QByteArray answer =
            QByteArray(rendered ? "0 " : "1 ") + QByteArray::number(reason.size()) + '\n' + reason;
        // Nobody is listening any more.
        if (output.write(answer) != answer.size())
            return 1;
    }
}

} // namespace sonavell
