#pragma once

#include <QByteArray>
#include <QHash>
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

// A registry held in memory; keys exist once a value is set in them.
class MemoryRegistry : public Registry
{
public:
    void setValue(quint32 root, const QString &keyName, const QString &valueName,
                  const RegistryValue &value);
    void setString(quint32 root, const QString &keyName, const QString &valueName,
                   const QString &text);
    void addKey(quint32 root, const QString &keyName);

    bool openKey(quint32 root, const QString &keyName) const override;
    std::optional<RegistryValue> queryValue(quint32 root, const QString &keyName,
                                            const QString &valueName) const override;

private:
    static QString keyPath(quint32 root, const QString &keyName);
    QHash<QString, QHash<QString, RegistryValue>> m_keys;
};

// What this machine offers in place of the registry: the desktop's system-information program
// as the MSINFO "PATH" value when one is installed, and no media player folder.
class LinuxRegistry : public MemoryRegistry
{
public:
    LinuxRegistry();
    // The command line of the first system-information program found on PATH, or empty.
    static QString systemInformationCommand();
};

} // namespace sonavell
