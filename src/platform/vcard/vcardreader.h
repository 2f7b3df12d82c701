#pragma once

#include "common/result.h"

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
    QString group;                         // "item1" of "item1.TEL", else empty
    QString name;                          // "TEL", "N", "X-MS-OL-DESIGN"
    QList<QPair<QString, QString>> params; // upper-case names; bare 2.1 types become ("TYPE", v)
    QString value;                         // the raw value text, escapes still in place

    // Values of a parameter, split on ",", upper-cased (TYPE=work,voice / TYPE=WORK;TYPE=VOICE).
    QStringList paramValues(const QString &paramName) const;
    // A TYPE value; "PREF" also answers to a 4.0 PREF parameter.
    bool hasType(const QString &type) const;
    // The value split on unescaped ";" with escapes (\n \N \, \; \\) undone: N, ADR, ORG.
    QStringList components() const;
    // The value split on unescaped "," with escapes undone: CATEGORIES, NICKNAME.
    QStringList values() const;
    // The value with escapes undone, as one text.
    QString text() const;

    // ENCODING=BASE64 / b: value then holds the base64 text itself (whitespace removed), never
    // decoded into text; binaryData() gives the bytes, empty when the text is not valid base64.
    bool isBinary() const;
    QByteArray binaryData() const;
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

// The cards of one .vcf file, opened read-only; fails only when the file cannot be read.
Result<QList<Card>> readCardFile(const QString &path);

} // namespace sonavell::vcard
