#include "render/render.h"

#include "platform/speech/speech.h"

#include <QIODevice>

namespace sonavell {

int RunRender(const QStringList &arguments, QIODevice &input, QIODevice &errors)
{
    if (arguments.size() != 2) {
        errors.write("usage: sonavell-render VOICE-ID WAV-FILE < narration\n");
        return 2;
    }
    const QString markup = QString::fromUtf8(input.readAll());
    const Result<SpeechEngines> engines = EnginesForVoice(arguments[0]);
    if (!engines) {
        errors.write(engines.error().toUtf8() + '\n');
        return 1;
    }
    const Status rendered = RenderWavFile(*engines, arguments[0], markup, arguments[1]);
    if (!rendered) {
        errors.write(rendered.error().toUtf8() + '\n');
        return 1;
    }
    return 0;
}

} // namespace sonavell
