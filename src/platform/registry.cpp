/*
 * Reads a few machine-wide values through the abstract Registry, which opens a key and then
 * queries one value under it. GetRegistryString chains the steps: OpenRegistryKey, then
 * GetRegistryValueSize, then ReadRegistryValue with that size. LinuxRegistry answers only the
 * MSINFO key's PATH value, with a system-information command found once at construction, and
 * reports every other key as not openable.
 */
#include "platform/registry.h"

#include <QStandardPaths>
#include <QStringList>

namespace sonavell {

namespace {
// The longest value data, in bytes, that GetKeyValue accepts; longer data fails like a missing
// value.
constexpr qsizetype kValueBufferSize = 1024;

bool sameName(const QString &a, const QString &b)
{
    // Registry names ignore letter case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

bool GetKeyValue(const Registry &registry, quint32 keyRoot, const QString &keyName,
                 const QString &subKeyRef, QString &keyVal)
{
    if (!registry.openKey(keyRoot, keyName)) {
        keyVal.clear();
        return false;
    }
    const auto value = registry.queryValue(keyRoot, keyName, subKeyRef);
    if (!value || value->data.size() > kValueBufferSize) {
        keyVal.clear();
        return false;
    }
    // A value of any other type leaves keyVal untouched and still returns true.
    if (value->type == RegistryType::String) {
        // Text ends at the first NUL; data without one is taken whole.
        const qsizetype nul = value->data.indexOf('\0');
        keyVal = QString::fromUtf8(nul >= 0 ? value->data.left(nul) : value->data);
    } else if (value->type == RegistryType::DWord) {
        quint32 number = 0;
        // Least significant byte first, and only as many bytes as exist: bytes 0x10 0x27 0 0 give
        // 0x2710, written as "&h2710".
        for (qsizetype i = 0; i < 4 && i < value->data.size(); ++i)
            number |= quint32(quint8(value->data[i])) << (8 * i);
        keyVal = QStringLiteral("&h") + QString::number(number, 16).toUpper();
    }
    return true;
}

RegistryKeyHandle OpenRegistryKey(const Registry &registry, quint32 keyRoot, const QString &keyPath)
{
    // The default handle has root 0, which isOpen() reads as not open.
    if (!registry.openKey(keyRoot, keyPath))
        return {};
    return {keyRoot, keyPath};
}

quint32 GetRegistryValueSize(const Registry &registry, const RegistryKeyHandle &key,
                             const QString &valueName)
{
    if (!key.isOpen())
        return 0;
    const auto value = registry.queryValue(key.root, key.keyPath, valueName);
    // A non-text value reports 0, which ReadRegistryValue then treats as unreadable.
    if (!value || value->type != RegistryType::String)
        return 0;
    return static_cast<quint32>(value->data.size());
}

Result<QString> ReadRegistryValue(const Registry &registry, const RegistryKeyHandle &key,
                                  const QString &valueName, quint32 size)
{
    const auto value =
        key.isOpen() ? registry.queryValue(key.root, key.keyPath, valueName) : std::nullopt;
    // Data longer than the given size yields an empty success, not a failure.
    if (!value || value->data.isEmpty() || size == 0 ||
        static_cast<quint32>(value->data.size()) > size)
        return Result<QString>(QString());
    const qsizetype nul = value->data.indexOf('\0');
    // Unlike GetKeyValue, data without a NUL here is a failure.
    if (nul < 0)
        return Result<QString>::failure(
            QStringLiteral("the registry value %1 is not terminated").arg(valueName));
    return Result<QString>(QString::fromUtf8(value->data.left(nul)));
}

Result<QString> GetRegistryString(const Registry &registry, const QString &keyPath,
                                  const QString &valueName)
{
    const RegistryKeyHandle key = OpenRegistryKey(registry, HKEY_LOCAL_MACHINE_ROOT, keyPath);
    if (!key.isOpen())
        return Result<QString>(QString());
    // The size is the data's own length, so the size check passes for any text value.
    return ReadRegistryValue(registry, key, valueName,
                             GetRegistryValueSize(registry, key, valueName));
}

// The command is looked up only here; a program installed later is not seen.
LinuxRegistry::LinuxRegistry() : m_systemInformation(systemInformationCommand()) {}

bool LinuxRegistry::openKey(quint32 root, const QString &keyName) const
{
    return root == HKEY_LOCAL_MACHINE_ROOT && !m_systemInformation.isEmpty() &&
           sameName(keyName, RegistryKey::MsInfo);
}

std::optional<RegistryValue> LinuxRegistry::queryValue(quint32 root, const QString &keyName,
                                                       const QString &valueName) const
{
    if (!openKey(root, keyName) || !sameName(valueName, QStringLiteral("PATH")))
        return std::nullopt;
    // The trailing NUL lets ReadRegistryValue find its terminator, and the reported size counts
    // it.
    return RegistryValue{RegistryType::String, m_systemInformation.toUtf8() + '\0'};
}

QString LinuxRegistry::systemInformationCommand()
{
    const QStringList candidates = {
        QStringLiteral("kinfocenter"),
        QStringLiteral("hardinfo"),
        QStringLiteral("gnome-control-center info-overview"),
        QStringLiteral("xfce4-about"),
    };
    for (const QString &candidate : candidates) {
        // The first word is looked up on PATH; any arguments follow the found path, so
        // "gnome-control-center info-overview" becomes the program's full path plus "
        // info-overview".
        const QString program = candidate.section(QLatin1Char(' '), 0, 0);
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty())
            return path + candidate.mid(program.size());
    }
    return {};
}

} // namespace sonavell
