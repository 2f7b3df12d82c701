#include "platform/registry.h"

#include <QStandardPaths>
#include <QStringList>

namespace sonavell {

QString MemoryRegistry::keyPath(quint32 root, const QString &keyName)
{
    // Windows keys are case-insensitive.
    return QString::number(root, 16) + QLatin1Char('\\') + keyName.toLower();
}

void MemoryRegistry::setValue(quint32 root, const QString &keyName, const QString &valueName,
                              const RegistryValue &value)
{
    m_keys[keyPath(root, keyName)].insert(valueName.toLower(), value);
}

void MemoryRegistry::setString(quint32 root, const QString &keyName, const QString &valueName,
                               const QString &text)
{
    setValue(root, keyName, valueName, {RegistryType::String, text.toUtf8() + '\0'});
}

void MemoryRegistry::addKey(quint32 root, const QString &keyName)
{
    m_keys[keyPath(root, keyName)];
}

bool MemoryRegistry::openKey(quint32 root, const QString &keyName) const
{
    return m_keys.contains(keyPath(root, keyName));
}

std::optional<RegistryValue> MemoryRegistry::queryValue(quint32 root, const QString &keyName,
                                                        const QString &valueName) const
{
    const auto key = m_keys.constFind(keyPath(root, keyName));
    if (key == m_keys.constEnd())
        return std::nullopt;
    const auto value = key->constFind(valueName.toLower());
    if (value == key->constEnd())
        return std::nullopt;
    return *value;
}

LinuxRegistry::LinuxRegistry()
{
    const QString command = systemInformationCommand();
    if (!command.isEmpty())
        setString(HKEY_LOCAL_MACHINE_ROOT,
                  QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                  QStringLiteral("PATH"), command);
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
        const QString program = candidate.section(QLatin1Char(' '), 0, 0);
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty())
            return path + candidate.mid(program.size());
    }
    return {};
}

} // namespace sonavell
