#pragma once

#include "platform/processstarter.h"
#include "platform/registry.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QLabel;

class QPushButton;

namespace sonavell {

// The about box: title, version, and a button that starts the system-information program.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    frmAbout(const Registry &registry, ProcessStarter &processes, QWidget *parent = nullptr);

    // Starts the system-information program, or tells the user it is unavailable.
    void StartSysInfo();
    // The message shown last, while it is open.
    QMessageBox *unavailableMessage() const { return m_message; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showUnavailable();

    const Registry &m_registry;
    ProcessStarter &m_processes;
    QLabel *m_lblTitle;
    QLabel *m_lblVersion;
    QPointer<QMessageBox> m_message;
};

} // namespace sonavell
