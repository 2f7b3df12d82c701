/*
 * Creates a message box with the program's caption, an OK button, an object name and an accessible
 * name, and sets it to delete itself when closed, so a caller that opens it with open() need not
 * free it.
 */
#include "shell/messagebox.h"

namespace sonavell {

QMessageBox *NamedMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                          const char *name, const QString &accessibleName)
{
    auto *box = new QMessageBox(icon, QStringLiteral("Sonavell"), text, QMessageBox::Ok, parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessibleName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace sonavell
