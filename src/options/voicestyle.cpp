/*
 * Builds the speed and volume rows, each a label, a slider and a spin box in one grid row, and
 * reads and writes their two number settings. Only the spin boxes are kept: each slider and its
 * spin box follow each other through signals, so setting a spin box's value also moves its slider.
 * Every value read back comes from the spin boxes.
 */
#include "options/voicestyle.h"

#include "options/namedwidgets.h"
#include "platform/speech/speech.h"

#include <QGridLayout>
#include <QSlider>
#include <QSpinBox>

namespace sonavell {

namespace {

struct PercentRow
{
    QSlider *slider;
    QSpinBox *spin;
};

// A label, a slider and a spin box for one number setting; the two move together.
PercentRow addPercentRow(QWidget *parent, QGridLayout *grid, const NumberSetting &setting,
                         const char *name, const QString &caption, int tickInterval)
{
    // Each call appends its row after the rows already in the grid, so the rows appear in the
    // order of the calls.
    const int row = grid->rowCount();
    // "Spee&d:" is read out as "Speed".
    const QString plain = QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':'));
    auto *text = label(parent, qPrintable(QStringLiteral("lbl") + QLatin1String(name)), caption);
    text->setWordWrap(false);
    auto *slider = named(new QSlider(Qt::Horizontal, parent),
                         qPrintable(QStringLiteral("sld") + QLatin1String(name)), plain);
    slider->setRange(setting.minimum, setting.maximum);
    // Arrow keys move the slider by 5 per cent; Page Up and Page Down move it, and the ticks are
    // spaced, by tickInterval: 50 for speed and 10 for volume.
    slider->setSingleStep(5);
    slider->setPageStep(tickInterval);
    slider->setTickInterval(tickInterval);
    slider->setTickPosition(QSlider::TicksBelow);
    auto *spin =
        named(new QSpinBox(parent), qPrintable(QStringLiteral("spn") + QLatin1String(name)),
              plain + QStringLiteral(" in per cent"));
    spin->setRange(setting.minimum, setting.maximum);
    spin->setSuffix(QStringLiteral(" %"));
    text->setBuddy(spin);
    // Each side sets the other; the exchange stops because setValue emits valueChanged only when
    // the value actually changes.
    QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    QObject::connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    grid->addWidget(text, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(spin, row, 2);
    return {slider, spin};
}

} // namespace

VoiceStyleControls::VoiceStyleControls(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceStyle"));
    setAccessibleName(QStringLiteral("Speed and volume"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    const PercentRow rate =
        addPercentRow(this, grid, RateSetting(), "Rate", QStringLiteral("Spee&d:"), 50);
    const PercentRow volume =
        addPercentRow(this, grid, VolumeSetting(), "Volume", QStringLiteral("Volum&e:"), 10);
    m_spnRate = rate.spin;
    m_spnVolume = volume.spin;
    // The controls start at the defaults, so they show those values before load is called.
    m_spnRate->setValue(RateSetting().fallback);
    m_spnVolume->setValue(VolumeSetting().fallback);
}

void VoiceStyleControls::load(const SettingsStore &settings)
{
    m_spnRate->setValue(settings.readNumber(RateSetting()));
    m_spnVolume->setValue(settings.readNumber(VolumeSetting()));
}

void VoiceStyleControls::save(const SettingsStore &settings,
                              std::vector<SettingValue> &values) const
{
    for (const auto &[setting, spin] :
         {std::pair{&RateSetting(), m_spnRate}, std::pair{&VolumeSetting(), m_spnVolume}}) {
        // A setting already in the file is always written again. An absent one is written only
        // once it has been moved off its fallback: speed left at the fallback with no key in the
        // file adds nothing.
        if (settings.contains(setting->section, setting->key) || spin->value() != setting->fallback)
            values.push_back({setting->section, setting->key, QString::number(spin->value())});
    }
}

SpeechStyle VoiceStyleControls::style() const
{
    // Rate first, then volume, in the order SpeechStyle takes them.
    return {m_spnRate->value(), m_spnVolume->value()};
}

} // namespace sonavell
