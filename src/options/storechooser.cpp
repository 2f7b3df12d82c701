/*
 * Shows the mail stores found, one line each, in a dialog where the user picks one. The dialog
 * fills its list with FillStoreList and keeps its own copy of the stores in the same order as the
 * rows, so chosen() can map the current row back to a store.
 */
#include "options/storechooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonavell {

void FillStoreList(QListWidget *list, const QList<FoundStore> &stores,
                   const QList<StoreCounts> &counts, const QString &current)
{
    list->clear();
    for (qsizetype i = 0; i < stores.size(); ++i) {
        const FoundStore &store = stores[i];
        // counts may be shorter than stores; a store without a matching count is described from
        // its FoundStore alone, with a null pointer.
        const QString text = DescribeStore(store, i < counts.size() ? &counts[i] : nullptr);
        auto *item = new QListWidgetItem(text, list);
        item->setData(Qt::UserRole, store.store);
        item->setData(Qt::AccessibleTextRole, text);
        item->setToolTip(store.where);
        // When no item's value equals current, the list has no current item; when several do, the
        // last of them stays current.
        if (store.store == current)
            list->setCurrentItem(item);
    }
}

frmChooseStore::frmChooseStore(const QList<FoundStore> &stores, const QList<StoreCounts> &counts,
                               QWidget *parent)
    : QDialog(parent), m_stores(stores)
{
    setObjectName(QStringLiteral("dlgChooseStore"));
    setWindowTitle(QStringLiteral("Choose Your Mail"));
    setAccessibleName(windowTitle());
    auto *heading = new QLabel(
        QStringLiteral("Sonavell found mail in more than one place on this computer. &Which "
                       "should it read? You can choose another later on the Mail Store tab of "
                       "Options."),
        this);
    heading->setObjectName(QStringLiteral("lblChooseStore"));
    heading->setAccessibleName(QStringLiteral("Which mail store should Sonavell read"));
    heading->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstStores"));
    m_list->setAccessibleName(QStringLiteral("Mail stores found"));
    heading->setBuddy(m_list);
    // The first store starts out current, so pressing Open at once picks it; an empty list gets an
    // empty current value and no selection.
    FillStoreList(m_list, stores, counts, stores.isEmpty() ? QString() : stores.first().store);
    auto *open = new QPushButton(QStringLiteral("&Open"), this);
    open->setObjectName(QStringLiteral("cmdOpenStore"));
    open->setAccessibleName(QStringLiteral("Open the chosen mail store"));
    open->setDefault(true);
    connect(open, &QPushButton::clicked, this, &QDialog::accept);
    // Activating an item accepts the dialog with that item current, just like Open.
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(640, 280);
    m_list->setFocus();
}

FoundStore frmChooseStore::chosen() const
{
    const int row = m_list->currentRow();
    if (row >= 0 && row < m_stores.size())
        return m_stores[row];
    // Without a valid row the first store is used; value(0) gives a default-constructed FoundStore
    // when there are no stores at all.
    return m_stores.value(0);
}

} // namespace sonavell
