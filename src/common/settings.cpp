/*
 * Keeps the program's settings in an INI file through QSettings, behind one mutex, with tables of
 * first-run values and defaults for reads to fall back on. A read tries the file, then values
 * given to useUnwritten, then the caller's or the table's default. Writes change memory; sync and
 * save check first that the file can be written, and replace a QSettings object that has met an
 * error. The observer hears of each write, and of each save that succeeds, after the lock is
 * released.
 */
#include "common/settings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace sonavell {

std::vector<SettingValue> generalFirstRunSettings(const QString &programFolder)
{
    // The marker "Initialized" comes first and "IsInitialized" last.
    std::vector<SettingValue> values{
        {Section::Install, Key::Initialized, QStringLiteral("True")},
        {Section::Storage, Key::MP3Folder, programFolder + QStringLiteral("/MP3")},
        {Section::Storage, Key::PlaylistName, QStringLiteral("Outlook Items")},
    };
    // Only the Storage switches go here, so SpeakDates follows PlaylistName.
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

const std::vector<NumberSetting> &numberSettings()
{
    static const std::vector<NumberSetting> settings = {
        {Section::Voice, Key::Rate, 50, 300, 100},
        {Section::Voice, Key::Volume, 0, 100, 100},
    };
    return settings;
}

const NumberSetting *NumberSettingOf(const QString &section, const QString &key)
{
    for (const NumberSetting &s : numberSettings()) {
        if (s.section == section && s.key == key)
            return &s;
    }
    return nullptr;
}

int NumberSettingValue(const NumberSetting &setting, const QString &text)
{
    // For Rate, " 150 %" loses its percent sign and reads 150. "400" clamps to 300, "87.5" rounds
    // to 88, and "fast" fails to parse and reads as the fallback 100.
    QString number = text.trimmed();
    if (number.endsWith(QLatin1Char('%')))
        number = number.chopped(1).trimmed();
    bool ok = false;
    const double value = number.toDouble(&ok);
    // std::clamp passes a NaN through unchanged, so it would otherwise reach lround.
    if (!ok || std::isnan(value))
        return setting.fallback;
    return int(std::lround(std::clamp(value, double(setting.minimum), double(setting.maximum))));
}

QString SwitchText(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

QString readDefault(const QString &section, const QString &key)
{
    // Switches are checked first, so their first-run values double as defaults. ItemCount reads
    // "0" in any section. A key matched by nothing here, such as a field position, falls through
    // to a null string.
    for (const SettingValue &s : narrationSwitches()) {
        if (s.section == section && s.key == key)
            return s.value;
    }
    if (section == Section::Install && key == Key::IsInitialized)
        return QStringLiteral("False");
    if (key == Key::ItemCount)
        return QStringLiteral("0");
    if (const NumberSetting *number = NumberSettingOf(section, key))
        return QString::number(number->fallback);
    if (section == Section::Voice && key == Key::Name)
        return QStringLiteral("Microsoft Mary");
    // Nothing leaves the computer until the user says so.
    if (section == Section::Phone && (key == Key::OfferFeed || key == Key::SendWithKDEConnect))
        return SwitchText(false);
    return QString();
}

namespace {
QString compose(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

// The text after "key=" in the file's section, as it stands there; null when there is none.
QString lineText(const QString &file, const QString &section, const QString &key)
{
    // An unreadable file gives null, and read then falls back to the library's list joined with ",
    // ".
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString current;
    QString found;
    // Each bracketed line switches the current section. Keys match exactly, case included, and a
    // line with no "=", or one that starts with it, is skipped.
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The last one counts, as it does for the settings library.
        if (current == section && eq > 0 && line.left(eq).trimmed() == key)
            found = line.mid(eq + 1).trimmed();
    }
    return found;
}

// Why the file cannot be written, or nothing when it can.
QString whyNotWritable(const QString &file)
{
    QFile f(file);
    // For an existing file, opening it read-write tests the permission without truncating it, and
    // the reason given is the file's own error text.
    if (f.exists())
        return f.open(QIODevice::ReadWrite) ? QString() : f.errorString();
    // A missing folder is not reported here; whether the file can be made is left to the sync's
    // own status.
    const QFileInfo folder(QFileInfo(file).absolutePath());
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("%1 is no folder").arg(folder.filePath());
    if (folder.isDir() && !folder.isWritable())
        return QStringLiteral("the folder %1 cannot be written").arg(folder.filePath());
    return {};
}
} // namespace

// m_settings is built by calling m_open, which works because m_open is declared before it. m_open
// is kept so that syncLocked can reopen the same file.
SettingsStore::SettingsStore()
    : m_open([] {
          return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("sonavell"),
                                             QStringLiteral("sonavell"));
      }),
      m_settings(m_open())
{
}

SettingsStore::SettingsStore(const QString &iniFile)
    : m_open([iniFile] { return std::make_unique<QSettings>(iniFile, QSettings::IniFormat); }),
      m_settings(m_open())
{
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::read(const QString &section, const QString &key,
                            const QString &fallback) const
{
    const QMutexLocker lock(&m_mutex);
    const QVariant v = m_settings->value(compose(section, key));
    if (!v.isValid()) {
        const auto unwritten = m_unwritten.find(compose(section, key));
        return unwritten != m_unwritten.end() ? unwritten->second : fallback;
    }
    // The library takes unquoted commas, as a hand-written value may hold, for a list; what we
    // write is quoted and never reads as one.
    if (v.metaType().id() == QMetaType::QStringList) {
        // A hand-written "Note=red, green" comes back from the library as a two-item list. The raw
        // line gives "red, green" again.
        const QString text = lineText(m_settings->fileName(), section, key);
        return text.isNull() ? v.toStringList().join(QStringLiteral(", ")) : text;
    }
    return v.toString();
}

QString SettingsStore::read(const QString &section, const QString &key) const
{
    // The default comes from readDefault, so a switch absent from the file reads as its first-run
    // value.
    return read(section, key, readDefault(section, key));
}

void SettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_settings->setValue(compose(section, key), value);
    }
    // Called after the lock is released: QMutex is not recursive, and an observer that reads the
    // store would otherwise block on it.
    notify({section, key, value});
}

void SettingsStore::notify(const SettingValue &value) const
{
    if (m_observer)
        m_observer(value);
}

void SettingsStore::setWriteObserver(std::function<void(const SettingValue &)> observer)
{
    m_observer = std::move(observer);
}

bool SettingsStore::readFlag(const QString &section, const QString &key) const
{
    // " true " is on, while "yes" and "1" are off.
    return read(section, key).trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

int SettingsStore::readNumber(const NumberSetting &setting) const
{
    return NumberSettingValue(setting, read(setting.section, setting.key));
}

bool SettingsStore::contains(const QString &section, const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    // An unwritten value counts as present, matching what read returns.
    return m_settings->contains(compose(section, key)) ||
           m_unwritten.count(compose(section, key)) > 0;
}

void SettingsStore::remove(const QString &section, const QString &key)
{
    const QMutexLocker lock(&m_mutex);
    // Only the file's value goes. A value given to useUnwritten stays, and read then returns it.
    m_settings->remove(compose(section, key));
}

Status SettingsStore::sync()
{
    const QMutexLocker lock(&m_mutex);
    return syncLocked();
}

Status SettingsStore::syncLocked()
{
    const QString file = m_settings->fileName();
    // The library's status keeps the first error it met, reading included, so writing is
    // checked before it is tried.
    QString why = whyNotWritable(file);
    if (why.isEmpty()) {
        // An object that met an error is replaced by a new one over the same file: it shares
        // the changes not yet written, and its status starts from what it meets now.
        if (m_settings->status() != QSettings::NoError)
            m_settings = m_open();
        m_settings->sync();
        // Only an access error after syncing counts as a failure.
        if (m_settings->status() == QSettings::AccessError)
            why = QStringLiteral("it cannot be written");
    }
    if (why.isEmpty())
        return Status::success();
    return Status::failure(
        QStringLiteral("The settings could not be saved in %1: %2.").arg(file, why));
}

Status SettingsStore::save(const std::vector<SettingValue> &values)
{
    // Records each key's value before the change; an invalid variant stands for a key the file did
    // not have.
    std::vector<std::pair<QString, QVariant>> before;
    {
        const QMutexLocker lock(&m_mutex);
        for (const SettingValue &v : values) {
            const QString name = compose(v.section, v.key);
            before.emplace_back(name, m_settings->value(name));
            m_settings->setValue(name, v.value);
        }
        Status saved = syncLocked();
        if (!saved) {
            // Backwards, so a key given twice ends as it began.
            for (auto it = before.rbegin(); it != before.rend(); ++it) {
                if (it->second.isValid())
                    m_settings->setValue(it->first, it->second);
                else
                    m_settings->remove(it->first);
            }
            return saved;
        }
    }
    // Observers hear of the values only once the file holds them, and outside the lock.
    for (const SettingValue &v : values)
        notify(v);
    return Status::success();
}

void SettingsStore::useUnwritten(const std::vector<SettingValue> &values)
{
    const QMutexLocker lock(&m_mutex);
    // A later call replaces an earlier value for the same key, and the file's own value still wins
    // in read.
    for (const SettingValue &v : values)
        m_unwritten[compose(v.section, v.key)] = v.value;
}

QString SettingsStore::fileName() const
{
    const QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

} // namespace sonavell
