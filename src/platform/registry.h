#pragma once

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
