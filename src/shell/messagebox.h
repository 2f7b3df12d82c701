#pragma once

#include <QMessageBox>

namespace sonavell {

// A message box with the program's caption that deletes itself once closed, named for tests and
// screen readers; the caller adds what else it needs and opens it.
QMessageBox *NamedMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                          const char *name, const QString &accessibleName);

} // namespace sonavell
