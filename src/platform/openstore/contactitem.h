/*
 * Declares the contact side of the store: Address and ContactView hold what viewOf sorts out of a
 * vCard, and ContactItem wraps one card with its id, building that view lazily and offering small
 * property readers that the contact field table calls.
 */
#pragma once

#include "common/valuetext.h"
#include "platform/mailstore.h"
#include "platform/openstore/fieldtable.h"
#include "platform/vcard/vcardreader.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace sonavell::openstore {

// True when the property has any of the types (case aside).
bool hasAnyType(const vcard::Property &p, std::initializer_list<const char *> types);

struct Address
{
    QString pobox, street, city, state, postalCode, country, label;
    bool isEmpty() const
    {
        return pobox.isEmpty() && street.isEmpty() && city.isEmpty() && state.isEmpty() &&
               postalCode.isEmpty() && country.isEmpty() && label.isEmpty();
    }
    // The label as written, else the parts in the common postal order.
    QString full() const
    {
        if (!label.isEmpty())
            return label;
        // City, state and postal code share one line: "Springfield", "IL" and "62701" give
        // "Springfield, IL 62701", and a missing city leaves "IL 62701" without a leading comma.
        QString cityLine = city;
        if (!state.isEmpty())
            cityLine += (cityLine.isEmpty() ? QString() : QStringLiteral(", ")) + state;
        if (!postalCode.isEmpty())
            cityLine += (cityLine.isEmpty() ? QString() : QStringLiteral(" ")) + postalCode;
        // The street, post office box, city line and country are then stacked on separate lines.
        return nonEmpty({street, pobox, cityLine, country}).join(QLatin1Char('\n'));
    }
};

struct ContactView
{
    QString family, given, middle, prefix, suffix;
    QString fullName, company, department;
    QStringList emails;
    QHash<QString, QString> phones; // field name -> number
    Address business, home, other, mailing;
};

ContactView viewOf(const vcard::Card &card);

class ContactItem : public StoreItem
{
public:
    ContactItem(vcard::Card card, QString id) : m_card(std::move(card)), m_id(std::move(id)) {}
    ItemKind kind() const override { return ItemKind::Contact; }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return m_card.displayName(); }
    QVariant property(const QString &name) const override;

    const vcard::Card &card() const { return m_card; }
    // Built on first use: the header loader only asks for the subject.
    const ContactView &view() const
    {
        // m_view is mutable so this const accessor can fill the cache; m_card is only exposed as
        // const, so the cached view stays in step with it.
        if (!m_view)
            m_view = viewOf(m_card);
        return *m_view;
    }
    QVariant first(std::initializer_list<const char *> names) const
    {
        // Names are tried in order and only the first property of each name is looked at; the
        // first non-blank trimmed text wins, else an invalid QVariant.
        for (const char *n : names) {
            if (const vcard::Property *p = m_card.first(QLatin1String(n))) {
                const QString t = p->text().trimmed();
                if (!t.isEmpty())
                    return t;
            }
        }
        return {};
    }
    // A RELATED (4.0) of that type given as text.
    QStringList related(const char *type) const
    {
        QStringList out;
        for (const vcard::Property *p : m_card.all(QStringLiteral("RELATED"))) {
            // Only text values are taken; binary RELATED values are skipped.
            if (hasAnyType(*p, {type}) && !p->isBinary())
                out.append(p->text().trimmed());
        }
        return nonEmpty(out);
    }
    QVariant url(const char *type) const
    {
        for (const vcard::Property *p : m_card.all(QStringLiteral("URL"))) {
            // A null type matches any URL, so the first URL wins; otherwise the first whose TYPE
            // includes the type.
            if (!type || hasAnyType(*p, {type}))
                return p->text().trimmed();
        }
        return {};
    }
    QString lastFirst(const QString &separator) const
    {
        const ContactView &v = view();
        // Family, given and middle names joined by the separator; an empty separator runs them
        // together.
        return JoinNames({v.family, v.given, v.middle}, separator);
    }

private:
    vcard::Card m_card;
    QString m_id;
    // Empty until view() is first called.
    mutable std::optional<ContactView> m_view;
};

// What the field table of the kind answers.
std::vector<FieldInfo> contactFields();

} // namespace sonavell::openstore
