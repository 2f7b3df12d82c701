#pragma once

#include "speech.h"
#include "wavrenderer.h"

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace sonavell {

// The helper program beside the running program (also in the build tree), else in the
// installed libexec/sonavell folder next to its bin folder; empty when there is neither.
QString FindRenderHelper(const QString &programDir);

// Renders narrations in helper processes (sonavell-render, see src/render/render.h), one
// helper per narration rendering at the moment, so that several render at once although each
// engine library makes one speech at a time per process. A helper is kept for the next job once
// it has done one, since setting an engine up takes longer than many a narration. The helper
// writes wav + ".part" and renames it when complete; a helper that fails gives its reason, and
// one that dies has its part file removed. When the helper cannot be found or started, the
// narration is rendered in this process instead.
class HelperWavRenderer : public WavRenderer
{
public:
    // locate names the helper and is asked at every rendering; an empty answer means there is
    // none.
    HelperWavRenderer(Speech &speech, std::function<QString()> locate);
    // Idle helpers are told to end and are waited for.
    ~HelperWavRenderer() override;
    HelperWavRenderer(const HelperWavRenderer &) = delete;
    HelperWavRenderer &operator=(const HelperWavRenderer &) = delete;

    using WavRenderer::SpeakTextToFile;
    Status SpeakTextToFile(const QString &wavPath, const QString &text,
                           const QString &voiceName) override;
    // Tells the idle helpers to end and waits for them; a later rendering starts new ones.
    void endIdle();

private:
    struct Helper
    {
        QString program;
        pid_t pid = -1;
        int socket = -1; // its standard input and output
    };
    // An idle helper of that program, or none.
    std::optional<Helper> takeIdle(const QString &program);
    void giveBack(const Helper &helper);

    Speech &m_speech;
    std::function<QString()> m_locate;
    std::mutex m_mutex;
    std::vector<Helper> m_idle;
};

} // namespace sonavell
