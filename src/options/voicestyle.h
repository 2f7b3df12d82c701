#pragma once

#include "common/settings.h"
#include "platform/speech/speechengine.h"

#include <QWidget>

#include <vector>

class QSpinBox;

namespace sonavell {

// The voice's speed and volume on the speech tab, in per cent: each a slider with a spin box
// beside it that moves with it. Loaded and saved with the rest of the dialog.
class VoiceStyleControls : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceStyleControls(QWidget *parent = nullptr);

    // A value written by hand out of range, or no number, shows as the program reads it; the
    // file keeps it as written until the dialog is saved.
    void load(const SettingsStore &settings);
    // Adds what is to be written: each value, except one still absent and still at its default.
    void save(const SettingsStore &settings, std::vector<SettingValue> &values) const;
    // What is on show, as Listen speaks it before it is saved.
    SpeechStyle style() const;

private:
    QSpinBox *m_spnRate;
    QSpinBox *m_spnVolume;
};

} // namespace sonavell
