// The store's field tables against the detail layouts: every name a layout asks for is answered
// with the layout's type, and no table answers a name that nothing asks for. A second store
// format is held to the same test.
#include "items/itemkinds.h"
#include "platform/openstore/fieldtable.h"
#include "platform/pststore/pstitem.h"

#include <QtTest>

#include <map>

using namespace sonavell;

namespace {

using FieldsOfKind = std::vector<openstore::FieldInfo> (*)(ItemKind);

struct Store
{
    const char *name;
    FieldsOfKind fieldsOf;
};

const Store kStores[] = {
    {"open format", openstore::FieldsOf},
    {"Outlook data file", pststore::FieldsOf},
};

// What a layout's value type may be answered with; a row without a value takes any.
bool typeFits(DetailValue value, openstore::FieldType type)
{
    using openstore::FieldType;
    switch (value) {
    case DetailValue::None:
        return true;
    case DetailValue::Text:
        return type == FieldType::Text;
    case DetailValue::Date:
        return type == FieldType::Date;
    case DetailValue::Bool:
        return type == FieldType::Bool;
    case DetailValue::Int:
    case DetailValue::Minutes:
        return type == FieldType::Int;
    }
    return false;
}

} // namespace

class TestFieldTables : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layoutsAndFieldTablesAgree_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("store");
        for (int s = 0; s < static_cast<int>(std::size(kStores)); ++s) {
            for (int i = 0; i < static_cast<int>(ItemKinds().size()); ++i)
                QTest::newRow(qPrintable(QLatin1String(kStores[s].name) + QStringLiteral(", ") +
                                         ItemKinds()[static_cast<size_t>(i)].messageType))
                    << i << s;
        }
    }

    void layoutsAndFieldTablesAgree()
    {
        QFETCH(int, index);
        QFETCH(int, store);
        const ItemKindRow &kind = ItemKinds()[static_cast<size_t>(index)];
        const std::vector<openstore::FieldInfo> fields = kStores[store].fieldsOf(kind.storeKind);
        QVERIFY(!fields.empty());

        std::map<QString, openstore::FieldType> answered;
        for (const openstore::FieldInfo &f : fields) {
            QVERIFY2(!answered.count(f.name), qPrintable(f.name + QStringLiteral(" twice")));
            answered[f.name] = f.type;
        }

        QStringList asked;
        for (const DetailRow &row : kind.layout) {
            if (!row.name)
                continue;
            const QString name = QLatin1String(row.name);
            asked.append(name);
            const auto it = answered.find(name);
            QVERIFY2(it != answered.end(), qPrintable(name + QStringLiteral(" is not answered")));
            QVERIFY2(typeFits(row.value, it->second),
                     qPrintable(name + QStringLiteral(" is answered with another type")));
        }
        // The header rows' unread flag is the one name asked for beside the layout.
        if (!kind.unreadProperty.isEmpty()) {
            asked.append(kind.unreadProperty);
            const auto it = answered.find(kind.unreadProperty);
            QVERIFY2(it != answered.end() && it->second == openstore::FieldType::Bool,
                     qPrintable(kind.unreadProperty));
        }
        for (const auto &[name, type] : answered)
            QVERIFY2(asked.contains(name),
                     qPrintable(name + QStringLiteral(" is asked by no one")));
    }

    void kindsWithoutATable()
    {
        for (const Store &store : kStores) {
            QVERIFY2(store.fieldsOf(ItemKind::Report).empty(), store.name);
            QVERIFY2(store.fieldsOf(ItemKind::ReadReceipt).empty(), store.name);
            QVERIFY2(store.fieldsOf(ItemKind::MeetingRequest).empty(), store.name);
        }
    }
};

QTEST_GUILESS_MAIN(TestFieldTables)
#include "tst_fieldtables.moc"
