#pragma once

// One item of an Outlook data file, read whole when it is taken from the file: what it answers
// needs no file handle, so items outlive a reopened or replaced file.

#include "platform/mailstore.h"
#include "platform/openstore/fieldtable.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace sonavell::pststore {

// The property sets whose named properties the detail layouts ask for. Named properties are
// told apart by set and id: the same id means different things in different sets.
enum class PropertySet { Appointment, Task, Address, Common, Note, PublicStrings };

// MAPI property values: text, QDateTime (local time), bool, int, qint64, double, QByteArray
// (binary) or QStringList (multi-valued text).
class Properties
{
public:
    QVariant tag(quint16 id) const { return m_tags.value(id); }
    QVariant named(PropertySet set, quint32 id) const { return m_named.value(key(set, id)); }
    QVariant named(PropertySet set, const QString &name) const
    {
        return m_named.value(key(set, name));
    }
    void setTag(quint16 id, QVariant value) { m_tags.insert(id, std::move(value)); }
    void setNamed(PropertySet set, quint32 id, QVariant value)
    {
        m_named.insert(key(set, id), std::move(value));
    }
    void setNamed(PropertySet set, const QString &name, QVariant value)
    {
        m_named.insert(key(set, name), std::move(value));
    }
    // The decompressed RTF body, kept only when the item has neither a plain nor an HTML body.
    QByteArray rtfBody;

private:
    static QString key(PropertySet set, quint32 id)
    {
        return QString::number(static_cast<int>(set)) + QLatin1Char('#') + QString::number(id);
    }
    static QString key(PropertySet set, const QString &name)
    {
        return QString::number(static_cast<int>(set)) + QLatin1Char(':') + name;
    }
    QHash<quint16, QVariant> m_tags;
    QHash<QString, QVariant> m_named;
};

// Property ids the store itself reads.
namespace Tag {
constexpr quint16 MessageClass = 0x001A;
constexpr quint16 Subject = 0x0037;
constexpr quint16 MessageFlags = 0x0E07;
constexpr quint16 PlainBody = 0x1000;
constexpr quint16 HtmlBody = 0x1013;
constexpr quint16 DisplayName = 0x3001;
constexpr quint16 ContainerClass = 0x3613;
constexpr quint16 RecordKey = 0x0FF9;
constexpr quint16 IpmSubtree = 0x35E0;
} // namespace Tag

class PstItem : public StoreItem
{
public:
    PstItem(ItemKind kind, QString entryId, Properties properties)
        : m_kind(kind), m_id(std::move(entryId)), m_props(std::move(properties))
    {
    }
    ItemKind kind() const override { return m_kind; }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return m_props.tag(Tag::Subject).toString(); }
    QVariant property(const QString &name) const override;

    const Properties &props() const { return m_props; }
    // Plain text, else the HTML body as text, else the RTF body as text.
    QString body() const;
    QString htmlBody() const;

private:
    ItemKind m_kind;
    QString m_id;
    Properties m_props;
};

// What Outlook makes of a message class: "IPM.Note" and its subclasses are mails, reports and
// meeting messages are kinds of their own. Nullopt for a class no folder of ours lists.
std::optional<ItemKind> KindOfMessageClass(const QString &messageClass);

// The text of an RTF body: control words and destinations dropped, paragraphs as line breaks,
// escaped characters decoded.
QString RtfToText(QByteArrayView rtf);

// Every name the field table of a kind answers; empty for a kind without a table.
std::vector<openstore::FieldInfo> FieldsOf(ItemKind kind);

} // namespace sonavell::pststore
