/*
 * Keeps registry keys and values in a two-level hash, filled by a test through setValue, setString
 * and addKey and read back through the Registry overrides openKey and queryValue. Key paths and
 * value names are lowercased both when stored and when looked up, so case never matters.
 */
#pragma once

#include "platform/registry.h"

#include <QHash>

namespace sonavell {

// A registry held in memory, filled by a test; keys exist once a value is set in them.
class MemoryRegistry : public Registry
{
public:
    void setValue(quint32 root, const QString &keyName, const QString &valueName,
                  const RegistryValue &value)
    {
        m_keys[keyPath(root, keyName)].insert(valueName.toLower(), value);
    }
    void setString(quint32 root, const QString &keyName, const QString &valueName,
                   const QString &text)
    {
        // The text is stored as UTF-8 with a NUL byte after it, so "ab" becomes three bytes.
        setValue(root, keyName, valueName, {RegistryType::String, text.toUtf8() + '\0'});
    }
    // Creating an empty value table is enough for openKey to succeed, while queryValue still finds
    // nothing.
    void addKey(quint32 root, const QString &keyName) { m_keys[keyPath(root, keyName)]; }

    bool openKey(quint32 root, const QString &keyName) const override
    {
        return m_keys.contains(keyPath(root, keyName));
    }
    std::optional<RegistryValue> queryValue(quint32 root, const QString &keyName,
                                            const QString &valueName) const override
    {
        const auto key = m_keys.constFind(keyPath(root, keyName));
        if (key == m_keys.constEnd())
            return std::nullopt;
        const auto value = key->constFind(valueName.toLower());
        if (value == key->constEnd())
            return std::nullopt;
        return *value;
    }

private:
    // The root goes first in hex, so root 0x80000001 and "Software\X" give "80000001\software\x".
    static QString keyPath(quint32 root, const QString &keyName)
    {
        // Windows keys are case-insensitive.
        return QString::number(root, 16) + QLatin1Char('\\') + keyName.toLower();
    }
    QHash<QString, QHash<QString, RegistryValue>> m_keys;
};

} // namespace sonavell
