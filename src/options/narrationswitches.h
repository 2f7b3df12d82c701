#pragma once

#include "common/settings.h"

#include <QWidget>

class QCheckBox;

namespace sonavell {

// The narration's two mail switches on the fields tab: leave out quoted text and signatures,
// choose the voice by the item's language. Loaded and saved with the rest of the dialog.
class NarrationSwitches : public QWidget
{
    Q_OBJECT
public:
    explicit NarrationSwitches(QWidget *parent = nullptr);

    void load(const SettingsStore &settings);
    // Adds what is to be written.
    void save(std::vector<SettingValue> &values) const;

private:
    QCheckBox *m_chkLeaveOutQuotes;
    QCheckBox *m_chkVoiceByLanguage;
};

} // namespace sonavell
