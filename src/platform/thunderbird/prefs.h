#pragma once

#include "common/result.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace sonavell::thunderbird {

// A profile's preferences as its prefs.js sets them, one user_pref("name", value); a line.
// Values are strings, booleans or integers; anything else in the file is passed over.
class Prefs
{
public:
    // Reads profile/prefs.js.
    [[nodiscard]] static Result<Prefs> read(const QString &profile);
    static Prefs parse(QByteArrayView text);

    QString string(const QString &name) const;
    std::optional<bool> boolean(const QString &name) const;
    std::optional<qint64> integer(const QString &name) const;
    bool contains(const QString &name) const { return m_values.contains(name); }
    // The names that begin with prefix, in no particular order.
    QStringList names(const QString &prefix) const;

private:
    QHash<QString, QVariant> m_values;
};

} // namespace sonavell::thunderbird
