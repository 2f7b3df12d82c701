#pragma once

#include "speech.h"
#include "wavrenderer.h"

#include <functional>

namespace sonavell {

// The helper program beside the running program (also in the build tree), else in the
// installed libexec/sonavell folder next to its bin folder; empty when there is neither.
QString FindRenderHelper(const QString &programDir);

// Renders each narration in a helper process of its own, "sonavell-render <voice-id> <wav>"
// with the markup on its standard input, so that several narrations render at once although
// each engine library makes one speech at a time per process. The helper writes wav + ".part"
// and renames it when complete; a helper that fails has its reason taken from its standard error
// and its part file removed. When the helper cannot be found or started, the narration is
// rendered in this process instead.
class HelperWavRenderer : public WavRenderer
{
public:
    // locate names the helper and is asked at every rendering; an empty answer means there is
    // none.
    HelperWavRenderer(Speech &speech, std::function<QString()> locate);

    Status SpeakTextToFile(const QString &wavPath, const QString &text) override;

private:
    Speech &m_speech;
    std::function<QString()> m_locate;
};

} // namespace sonavell
