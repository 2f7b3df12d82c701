#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace sonavell::vcard {

// One content line of a card, decoded: QUOTED-PRINTABLE and BASE64 undone, the CHARSET (or
// UTF-8, else windows-1252) applied, folding removed. Names are upper case, group removed.
struct Property
{
    QString group;                          // "item1" of "item1.TEL", else empty
    QString name;                           // "TEL", "N", "X-MS-OL-DESIGN"
    QList<QPair<QString, QString>> params;  // upper-case names; bare 2.1 types become ("TYPE", v)
    QString value;                          // the raw value text, escapes still in place

    // Values of a parameter, split on ",", upper-cased (TYPE=work,voice / TYPE=WORK;TYPE=VOICE).
    QStringList paramValues(const QString &paramName) const;
    bool hasType(const QString &type) const;
    // The value split on unescaped ";" with escapes (\n \N \, \; \\) undone: N, ADR, ORG.
    QStringList components() const;
    // The value with escapes undone, as one text.
    QString text() const;
};

struct Card
{
    QString version; // "2.1", "3.0", "4.0" (as written; empty if absent)
    QList<Property> properties;

    // First property of that name, or nullptr.
    const Property *first(const QString &name) const;
    QList<const Property *> all(const QString &name) const;
    // FN; else built from N (prefix given middle family suffix); else ORG's first component.
    QString displayName() const;
};

// Every card of the data, in order. Never fails: what cannot be read is skipped, a card without
// END still counts when it has content.
QList<Card> parseCards(const QByteArray &data);

} // namespace sonavell::vcard
