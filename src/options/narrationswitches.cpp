/*
 * Two check boxes for the mail narration switches, stacked in a column without margins. load sets
 * each box from its flag in the MailItems section. save appends both as SettingValues for the
 * caller to write with the rest of the dialog.
 */
#include "options/narrationswitches.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace sonavell {

namespace {

// Gives the box an object name, and an accessible name that is its caption without the mnemonic
// ampersand, so "Leave out &quoted text and signatures" is read as "Leave out quoted text and
// signatures".
QCheckBox *switchBox(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    return box;
}

} // namespace

NarrationSwitches::NarrationSwitches(QWidget *parent)
    : QWidget(parent),
      m_chkLeaveOutQuotes(switchBox(this, "chkLeaveOutQuotes",
                                    QStringLiteral("Leave out &quoted text and signatures"))),
      m_chkVoiceByLanguage(switchBox(this, "chkVoiceByLanguage",
                                     QStringLiteral("Choose the &voice by the item's language")))
{
    setObjectName(QStringLiteral("NarrationSwitches"));
    setAccessibleName(QStringLiteral("Narration switches"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chkLeaveOutQuotes);
    layout->addWidget(m_chkVoiceByLanguage);
}

void NarrationSwitches::load(const SettingsStore &settings)
{
    m_chkLeaveOutQuotes->setChecked(settings.readFlag(Section::MailItems, Key::LeaveOutQuotes));
    m_chkVoiceByLanguage->setChecked(settings.readFlag(Section::MailItems, Key::VoiceByLanguage));
}

// Adds both values every time, changed or not, each as the text SwitchText makes of the box's
// checked state.
void NarrationSwitches::save(std::vector<SettingValue> &values) const
{
    values.push_back(
        {Section::MailItems, Key::LeaveOutQuotes, SwitchText(m_chkLeaveOutQuotes->isChecked())});
    values.push_back(
        {Section::MailItems, Key::VoiceByLanguage, SwitchText(m_chkVoiceByLanguage->isChecked())});
}

} // namespace sonavell
