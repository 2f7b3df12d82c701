#pragma once

#include "common/result.h"

#include <QMutex>
#include <QSettings>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sonavell {

// Section and key names of the settings store.
namespace Section {
inline const QString Install = QStringLiteral("Install");
inline const QString MailItems = QStringLiteral("MailItems");
inline const QString ContactItems = QStringLiteral("ContactItems");
inline const QString AppointmentItems = QStringLiteral("AppointmentItems");
inline const QString TaskItems = QStringLiteral("TaskItems");
inline const QString NoteItems = QStringLiteral("NoteItems");
inline const QString Storage = QStringLiteral("Storage");
inline const QString Voice = QStringLiteral("Voice");
inline const QString MailStore = QStringLiteral("MailStore");
inline const QString Phone = QStringLiteral("Phone");
} // namespace Section

namespace Key {
inline const QString IsInitialized = QStringLiteral("IsInitialized");
inline const QString Initialized = QStringLiteral("Initialized");
inline const QString ItemCount = QStringLiteral("ItemCount");
inline const QString MP3Folder = QStringLiteral("MP3Folder");
inline const QString PlaylistName = QStringLiteral("PlaylistName");
inline const QString SpeakDates = QStringLiteral("SpeakDates");
inline const QString Name = QStringLiteral("Name");
inline const QString Path = QStringLiteral("Path");
inline const QString LeaveOutQuotes = QStringLiteral("LeaveOutQuotes");
inline const QString VoiceByLanguage = QStringLiteral("VoiceByLanguage");
// "Phone": the storage folder offered as a podcast on the local network ("True"/"False"), on a
// port chosen once and kept, under a secret token; and whether a batch's new files go to a
// phone paired through KDE Connect.
inline const QString OfferFeed = QStringLiteral("OfferFeed");
inline const QString FeedPort = QStringLiteral("FeedPort");
inline const QString FeedToken = QStringLiteral("FeedToken");
inline const QString SendWithKDEConnect = QStringLiteral("SendWithKDEConnect");
// "Voice": the pace in percent of the voice's normal one, and the loudness in percent of full.
inline const QString Rate = QStringLiteral("Rate");
inline const QString Volume = QStringLiteral("Volume");
// "Phone": the address of this computer the user chose for the phone, kept while it is one.
inline const QString FeedHost = QStringLiteral("FeedHost");
} // namespace Key

struct SettingValue
{
    QString section;
    QString key;
    QString value;
};

// What the first run writes besides each kind's chosen fields, in the order it writes it (the
// marker last); the kinds' fields come first, from the item layer's kind table. "MP3Folder"
// depends on the program folder, so the table is built for one.
std::vector<SettingValue> generalFirstRunSettings(const QString &programFolder);

// The narration's on/off switches with their first-run values, which are also what an absent
// switch reads as. The first run writes each in its section, after that section's fields (in
// "Storage", after the playlist).
const std::vector<SettingValue> &narrationSwitches();
// How a switch is stored.
QString SwitchText(bool on);

// A whole-number setting: the values it may take, and what it reads as when absent.
struct NumberSetting
{
    QString section;
    QString key;
    int minimum;
    int maximum;
    int fallback;
};
// Every whole-number setting. None is written at the first run: absent, each reads as its
// fallback.
const std::vector<NumberSetting> &numberSettings();
// The row of that key; null for a key that is no number setting.
const NumberSetting *NumberSettingOf(const QString &section, const QString &key);
// Stored text as the program takes it: a number (outer spaces and a trailing "%" aside, a
// fraction rounded) out of range reads as the nearest end; text that is no number as the
// fallback.
int NumberSettingValue(const NumberSetting &setting, const QString &text);

// Defaults used when a key is read and absent, for the keys with one fixed default. Field
// positions ("1" .. N) read as "", counts as "0". Keys whose default depends on the reader
// ("MP3Folder", "Path") are resolved by their readers.
QString readDefault(const QString &section, const QString &key);

// Per-user string values addressed by section and key, backed by an INI file
// ($XDG_CONFIG_HOME/sonavell/sonavell.ini unless a file is given). A value reads as the text
// written for it, also when written by hand with commas in it.
class SettingsStore
{
public:
    SettingsStore();
    explicit SettingsStore(const QString &iniFile);
    ~SettingsStore();

    // The value in the file; else one given to useUnwritten; else fallback.
    QString read(const QString &section, const QString &key, const QString &fallback) const;
    // Reads with the table's default.
    QString read(const QString &section, const QString &key) const;
    void write(const QString &section, const QString &key, const QString &value);
    // A "True"/"False" value (any case, outer spaces aside): anything but "True" is false.
    bool readFlag(const QString &section, const QString &key) const;
    // A number setting (see numberSettings) as the program takes it; the file is left as it is.
    int readNumber(const NumberSetting &setting) const;
    bool contains(const QString &section, const QString &key) const;
    void remove(const QString &section, const QString &key);
    // Writes what changed to the file; fails, saying why, when the file cannot be written. The
    // values stay in memory either way.
    [[nodiscard]] Status sync();
    // Writes the values and the file at once. When the file cannot be written the values in
    // memory are put back as they were: nothing reads as saved that is not.
    [[nodiscard]] Status save(const std::vector<SettingValue> &values);
    // Values read where the file has none, as if written, though never written: a program that
    // must not change the user's settings runs on the first run's values this way.
    void useUnwritten(const std::vector<SettingValue> &values);
    QString fileName() const;
    // Called after every write, in order; lets a caller see what a sequence of writes did.
    void setWriteObserver(std::function<void(const SettingValue &)> observer);

private:
    [[nodiscard]] Status syncLocked();
    void notify(const SettingValue &value) const;

    // The speech reads its voice from a worker thread while the window reads and writes.
    mutable QMutex m_mutex;
    std::function<std::unique_ptr<QSettings>()> m_open;
    std::unique_ptr<QSettings> m_settings;
    std::function<void(const SettingValue &)> m_observer;
    std::map<QString, QString> m_unwritten;
};

} // namespace sonavell
