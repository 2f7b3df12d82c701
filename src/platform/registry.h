#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sonavell {

// The few machine-wide values the program reads, addressed the way the Windows registry
// addresses them. Read-only.
namespace RegistryType {
constexpr quint32 String = 1; // REG_SZ: text, UTF-8 here
constexpr quint32 DWord = 4;  // REG_DWORD: four bytes, least significant first
} // namespace RegistryType

constexpr quint32 HKEY_LOCAL_MACHINE_ROOT = 0x80000002u;

// The keys the program reads under HKEY_LOCAL_MACHINE.
namespace RegistryKey {
inline const QString MsInfo = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
inline const QString MediaPlayer = QStringLiteral("SOFTWARE\\Microsoft\\MediaPlayer");
inline const QString SharedToolsLocation =
    QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
} // namespace RegistryKey

struct RegistryValue
{
    quint32 type = RegistryType::String;
    QByteArray data;
};

class Registry
{
public:
    virtual ~Registry() = default;
    // False when the key cannot be opened.
    virtual bool openKey(quint32 root, const QString &keyName) const = 0;
    // The value, or nothing when it is missing.
    virtual std::optional<RegistryValue> queryValue(quint32 root, const QString &keyName,
                                                    const QString &valueName) const = 0;
};

// Reads one registry value as text into keyVal. False, with keyVal emptied, when the key cannot
// be opened or the value is missing or longer than 1024 bytes. A value of another type than
// text or number leaves keyVal as it was and counts as read.
bool GetKeyValue(const Registry &registry, quint32 keyRoot, const QString &keyName,
                 const QString &subKeyRef, QString &keyVal);

// An opened key: where it lies. Empty when it could not be opened.
struct RegistryKeyHandle
{
    quint32 root = 0;
    QString keyPath;
    bool isOpen() const { return root != 0; }
};

// Opens a key for reading; a handle that is not open when it cannot be opened.
RegistryKeyHandle OpenRegistryKey(const Registry &registry, quint32 keyRoot,
                                  const QString &keyPath);
// The size in bytes of a text value's data, terminating NUL included; 0 when the value is
// missing or not plain text.
quint32 GetRegistryValueSize(const Registry &registry, const RegistryKeyHandle &key,
                             const QString &valueName);
// The value's text up to its first NUL, read into a buffer of size bytes; empty when it cannot
// be read; a failure when the data holds no NUL.
[[nodiscard]] Result<QString> ReadRegistryValue(const Registry &registry,
                                                const RegistryKeyHandle &key,
                                                const QString &valueName, quint32 size);
// A text value under HKEY_LOCAL_MACHINE; empty when the key or value cannot be read.
[[nodiscard]] Result<QString> GetRegistryString(const Registry &registry, const QString &keyPath,
                                                const QString &valueName);

// What this machine offers in place of the registry: the desktop's system-information program
// as the MSINFO "PATH" value when one is installed, and nothing else (no media player folder).
class LinuxRegistry : public Registry
{
public:
    LinuxRegistry();

    bool openKey(quint32 root, const QString &keyName) const override;
    std::optional<RegistryValue> queryValue(quint32 root, const QString &keyName,
                                            const QString &valueName) const override;

    // The command line of the first system-information program found on PATH, or empty.
    static QString systemInformationCommand();

private:
    QString m_systemInformation;
};

} // namespace sonavell
