#pragma once

#include "platform/storelocation.h"

#include <QDialog>

class QListWidget;

namespace sonavell {

// Fills a list with the stores found, a line each (with what each holds when counted), each
// item's store value in Qt::UserRole; the one whose value is current is made current.
void FillStoreList(QListWidget *list, const QList<FoundStore> &stores,
                   const QList<StoreCounts> &counts, const QString &current);

// Asks, at the first start, which of several stores found to read. Accepted: chosen() is the
// store; closed otherwise, the first one stays, and the question comes again at the next start.
class frmChooseStore : public QDialog
{
    Q_OBJECT
public:
    frmChooseStore(const QList<FoundStore> &stores, const QList<StoreCounts> &counts,
                   QWidget *parent = nullptr);
    // The store the user chose; the first when none was.
    FoundStore chosen() const;

private:
    QList<FoundStore> m_stores;
    QListWidget *m_list = nullptr;
};

} // namespace sonavell
