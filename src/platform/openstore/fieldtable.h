#pragma once

// What the open-format items share: the typed field tables and the text helpers they use.

#include "common/result.h"
#include "platform/filestamp.h"
#include "platform/mailstore.h"
#include "platform/openstore/mimemail.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace sonavell::openstore {

// One table per kind maps every published property name to what the format carries. A name
// whose reader is null is one the format has no field for: it reads as empty.

enum class FieldType { Text, Date, Bool, Int };
using MT = FieldType;

template <typename Item> struct Field
{
    const char *name;
    FieldType type;
    QVariant (*read)(const Item &);
};

// Outlook's own date range; anything outside it is a misread, not a date.
bool isPlausible(const QDateTime &d);
// A value as its field's type; empty text and implausible dates read as empty.
QVariant typed(FieldType type, const QVariant &v);

// A name a field table answers, with its type and whether the format carries it at all.
struct FieldInfo
{
    QString name;
    FieldType type;
    bool carried;
};

template <typename Item> class FieldTable
{
public:
    FieldTable(std::initializer_list<Field<Item>> fields) : m_fields(fields)
    {
        for (int i = 0; i < static_cast<int>(m_fields.size()); ++i)
            m_index.insert(QLatin1String(m_fields[i].name), i);
    }
    QVariant read(const Item &item, const QString &name) const
    {
        const auto it = m_index.constFind(name);
        if (it == m_index.constEnd())
            return {};
        const Field<Item> &f = m_fields[*it];
        return f.read ? typed(f.type, f.read(item)) : QVariant();
    }

    std::vector<FieldInfo> fields() const
    {
        std::vector<FieldInfo> out;
        out.reserve(m_fields.size());
        for (const Field<Item> &f : m_fields)
            out.push_back({QLatin1String(f.name), f.type, f.read != nullptr});
        return out;
    }

private:
    std::vector<Field<Item>> m_fields;
    QHash<QString, int> m_index;
};

// Every name the store's field table for a kind answers; empty for a kind it has no table for.
// What a detail layout asks for must be here, and nothing else.
std::vector<FieldInfo> FieldsOf(ItemKind kind);

QStringList nonEmpty(const QStringList &list);
// The subject without the reply and forward prefixes that mailers put before it.
QString normalizedSubject(const QString &subject);
// Importance numbers: 0 low, 1 normal, 2 high.
int importanceOfPriority(int priority);
// CLASS: 0 normal, 2 private, 3 confidential; PUBLIC is the default.
QVariant classSensitivity(const QString &cls);
// A file of the store, read whole; fails on files too large to be one item.
Result<QByteArray> readFile(const QString &path);
// stamp, when given: the stamp of the file as it was opened.
Result<QByteArray> readFile(const QByteArray &nativePath, FileStamp *stamp = nullptr);

} // namespace sonavell::openstore
