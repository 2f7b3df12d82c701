/*
 * An About dialog is built in full by the constructor at a fixed size. Its title and version
 * labels are filled each time it is shown. Its System Info button looks up the system-information
 * program in the registry and starts it detached. The dialog holds references to the Registry and
 * ProcessStarter it is given, so both must outlive it. When nothing can be started, a message box
 * opens in place of any earlier one, and unavailableMessage returns it for as long as it stays
 * open.
 */
#include "about/frmabout.h"

#include "common/version.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonavell {

namespace {

// Each label wraps and takes its starting text as its accessible name; for the title and version
// that text is empty until showEvent sets both.
QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(text);
    l->setWordWrap(true);
    return l;
}
} // namespace

// The flags leave only a title and a close button; with setModal(false), show() opens it without
// blocking other windows.
frmAbout::frmAbout(const Registry &registry, ProcessStarter &processes, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_registry(registry), m_processes(processes)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Sonavell"));
    setAccessibleName(QStringLiteral("About Sonavell"));
    setModal(false);
    setFixedSize(391, 242);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setAccessibleName(QStringLiteral("Sonavell icon"));
    // The icon is the parent's where there is one, else the application's; pixmap(32, 32) takes
    // the nearest size the icon has.
    const QIcon icon = parent ? parent->windowIcon() : QApplication::windowIcon();
    image->setPixmap(icon.pixmap(32, 32));
    image->setFixedSize(32, 32);

    m_lblTitle = label(this, "lblTitle", QString());
    QFont titleFont = m_lblTitle->font();
    // A 10-point font becomes 15 points and bold.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    m_lblTitle->setFont(titleFont);
    m_lblVersion = label(this, "lblVersion", QString());
    auto *description = label(this, "lblDescription", QStringLiteral("App Description"));

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *disclaimer = label(this, "lblDisclaimer", QStringLiteral("Warning: ..."));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    // OK is the default button, so Enter presses it while focus is anywhere in the dialog.
    connect(ok, &QPushButton::clicked, this, &QDialog::close);

    auto *sysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    sysInfo->setAccessibleName(QStringLiteral("System Info"));
    // Without this, focus on System Info would make Enter start the program instead of closing.
    sysInfo->setAutoDefault(false);
    connect(sysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    // Icon and texts side by side on top, a rule beneath, then the disclaimer beside the button
    // column; the texts take all the top row's spare width.
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_lblTitle);
    texts->addWidget(m_lblVersion);
    texts->addWidget(description);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(image, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(sysInfo);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(disclaimer, 1, Qt::AlignBottom);
    bottom->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(line);
    layout->addLayout(bottom);
}

void frmAbout::showEvent(QShowEvent *event)
{
    // Set on every show rather than in the constructor, so the version shown is the one
    // ProgramVersion gives at that moment.
    m_lblTitle->setText(QStringLiteral("Sonavell"));
    m_lblTitle->setAccessibleName(QStringLiteral("Sonavell"));
    m_lblVersion->setText(ProgramVersion());
    m_lblVersion->setAccessibleName(m_lblVersion->text());
    QDialog::showEvent(event);
}

void frmAbout::StartSysInfo()
{
    QString keyVal;
    // The MsInfo key's PATH is tried first as a whole command line; once it is found, a failure to
    // start shows the message and never falls back to the second key.
    if (GetKeyValue(m_registry, HKEY_LOCAL_MACHINE_ROOT, RegistryKey::MsInfo,
                    QStringLiteral("PATH"), keyVal)) {
        // A command line from the machine's own configuration, split without a shell.
        const QStringList parts = QProcess::splitCommand(keyVal);
        // A value such as "a b/c.exe" -x splits into the program "a b/c.exe" and one argument
        // "-x"; a blank value splits into nothing.
        if (parts.isEmpty() ||
            !m_processes.startDetached(parts.first(), parts.mid(1), WindowMode::NormalWithFocus))
            showUnavailable();
        return;
    }
    // The second lookup starts from an empty value rather than from what the first left behind.
    keyVal.clear();
    if (GetKeyValue(m_registry, HKEY_LOCAL_MACHINE_ROOT, RegistryKey::SharedToolsLocation,
                    QStringLiteral("MSINFO"), keyVal)) {
        // The folder value plus "/MSINFO32.EXE"; a missing file is not started.
        const QString program = keyVal + QStringLiteral("/MSINFO32.EXE");
        if (QFile::exists(program) &&
            m_processes.startDetached(program, {}, WindowMode::NormalWithFocus))
            return;
    }
    showUnavailable();
}

void frmAbout::showUnavailable()
{
    // An older message still open is deleted once control returns to the event loop, so only one
    // is ever shown; the QPointer becomes null on its own once a closed message deletes itself.
    if (m_message)
        m_message->deleteLater();
    m_message = new QMessageBox(QMessageBox::Information, QStringLiteral("Sonavell"),
                                QStringLiteral("System Information Is Unavailable At This Time"),
                                QMessageBox::Ok, this);
    m_message->setObjectName(QStringLiteral("msgSysInfoUnavailable"));
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows it window-modal and returns at once, so StartSysInfo never waits for the user.
    m_message->open();
}

} // namespace sonavell
