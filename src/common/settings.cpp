#include "common/settings.h"

namespace sonavell {

std::vector<SettingValue> generalFirstRunSettings(const QString &programFolder)
{
    std::vector<SettingValue> values{
        {Section::Install, Key::Initialized, QStringLiteral("True")},
        {Section::Storage, Key::MP3Folder, programFolder + QStringLiteral("/MP3")},
        {Section::Storage, Key::PlaylistName, QStringLiteral("Outlook Items")},
    };
    for (const SettingValue &s : narrationSwitches()) {
        if (s.section == Section::Storage)
            values.push_back(s);
    }
    values.push_back({Section::Voice, Key::Name, QStringLiteral("Microsoft Mary")});
    values.push_back({Section::Install, Key::IsInitialized, QStringLiteral("true")});
    return values;
}

const std::vector<SettingValue> &narrationSwitches()
{
    static const std::vector<SettingValue> switches = {
        {Section::MailItems, Key::LeaveOutQuotes, SwitchText(false)},
        {Section::MailItems, Key::VoiceByLanguage, SwitchText(false)},
        {Section::Storage, Key::SpeakDates, SwitchText(false)},
    };
    return switches;
}

QString SwitchText(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

QString readDefault(const QString &section, const QString &key)
{
    for (const SettingValue &s : narrationSwitches()) {
        if (s.section == section && s.key == key)
            return s.value;
    }
    if (section == Section::Install && key == Key::IsInitialized)
        return QStringLiteral("False");
    if (key == Key::ItemCount)
        return QStringLiteral("0");
    if (section == Section::Voice && key == Key::Name)
        return QStringLiteral("Microsoft Mary");
    return QString();
}

namespace {
QString compose(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}
} // namespace

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("sonavell"),
                                             QStringLiteral("sonavell")))
{
}

SettingsStore::SettingsStore(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::read(const QString &section, const QString &key,
                            const QString &fallback) const
{
    const QMutexLocker lock(&m_mutex);
    const QVariant v = m_settings->value(compose(section, key));
    return v.isValid() ? v.toString() : fallback;
}

QString SettingsStore::read(const QString &section, const QString &key) const
{
    return read(section, key, readDefault(section, key));
}

void SettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_settings->setValue(compose(section, key), value);
    }
    if (m_observer)
        m_observer({section, key, value});
}

void SettingsStore::setWriteObserver(std::function<void(const SettingValue &)> observer)
{
    m_observer = std::move(observer);
}

bool SettingsStore::readFlag(const QString &section, const QString &key) const
{
    return read(section, key).trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool SettingsStore::contains(const QString &section, const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    return m_settings->contains(compose(section, key));
}

void SettingsStore::remove(const QString &section, const QString &key)
{
    const QMutexLocker lock(&m_mutex);
    m_settings->remove(compose(section, key));
}

void SettingsStore::sync()
{
    const QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

QString SettingsStore::fileName() const
{
    const QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

} // namespace sonavell
