#include "shell/frmmain.h"

#include "common/filehelpers.h"
#include "common/programfolder.h"
#include "mailstore/headerloaders.h"
#include "shell/frmsplash.h"

#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QToolBar>
#include <QTreeWidget>

namespace sonavell {

frmMain::frmMain(MailClient &app, SettingsStore &settings, ItemArray &items, QWidget *parent)
    : QMainWindow(parent), m_app(app), m_settings(settings), m_items(items)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Sonavell"));
    setAccessibleName(QStringLiteral("Sonavell"));
    setWindowIcon(QIcon(QStringLiteral(":/shell/sonavell.png")));
    resize(283, 381);

    m_tb = new QToolBar(QStringLiteral("Toolbar"), this);
    m_tb->setObjectName(QStringLiteral("tb"));
    m_tb->setAccessibleName(QStringLiteral("Toolbar"));
    m_tb->setMovable(false);
    m_tb->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, m_tb);

    // The tree fills the client area under the toolbar at every size.
    m_tv = new QTreeWidget(this);
    m_tv->setObjectName(QStringLiteral("tv"));
    m_tv->setAccessibleName(QStringLiteral("Items"));
    m_tv->setHeaderHidden(true);
    m_tv->setColumnCount(1);
    setCentralWidget(m_tv);
}

frmMain::~frmMain() = default;

void frmMain::showStep(int value, const QString &status)
{
    if (m_splash) {
        m_splash->setProgress(value);
        m_splash->setStatus(status);
    }
    Q_EMIT startupStep(value, status);
}

void frmMain::initialise()
{
    m_splash = new frmSplash(this);
    m_splash->show();
    m_splash->repaint();

    m_tv->setRootIsDecorated(true);
    m_splash->setRange(0, 7);

    showStep(1, QStringLiteral("Starting Outlook"));
    {
        // Held only while starting: it proves the store answers before the folders are read.
        auto session = m_app.getNamespace(QStringLiteral("MAPI"));
        if (!session)
            qWarning("Sonavell: %s", qPrintable(session.error()));
    }

    showStep(2, QStringLiteral("Getting Settings"));
    CheckSettings();

    LoadUpTreeNodes();
}

void frmMain::CheckSettings()
{
    if (m_settings.read(Section::Install, Key::IsInitialized, QStringLiteral("False")) ==
        QLatin1String("False"))
        SetupDefaults();
}

void frmMain::SetupDefaults()
{
    for (const SettingValue &v : firstRunSettings(ProgramFolder()))
        m_settings.write(v.section, v.key, v.value);
    m_settings.sync();
}

QTreeWidgetItem *frmMain::rootNode(const MessageType &type) const
{
    for (int i = 0; i < m_tv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tv->topLevelItem(i);
        if (node->data(0, NodeRole::Key).toString() == type)
            return node;
    }
    return nullptr;
}

void frmMain::LoadUpTreeNodes()
{
    for (const MessageType &type : MessageTypes::all()) {
        auto *root = new QTreeWidgetItem(m_tv, QStringList{type});
        root->setData(0, NodeRole::Key, type);
        root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
        root->setCheckState(0, Qt::Unchecked);
    }

    struct Step
    {
        int value;
        const char *status;
        void (*loader)(MailClient &, ItemArray &);
        const MessageType &root;
    };
    const Step steps[] = {
        {3, "Getting Appointment Folder Headings", GetAppointmentHeaders, MessageTypes::Appointments},
        {4, "Getting Contact Folder Headings", GetContactHeaders, MessageTypes::Contacts},
        {5, "Getting Inbox Folder Headings", GetInboxHeaders, MessageTypes::Mail},
        {6, "Getting Task Folder Headings", GetTaskHeaders, MessageTypes::Tasks},
        {7, "Getting Notes Folder Headings", GetNoteHeaders, MessageTypes::Notes},
    };
    for (const Step &step : steps) {
        showStep(step.value, QLatin1String(step.status));
        step.loader(m_app, m_items);
        QTreeWidgetItem *root = rootNode(step.root);
        const bool mail = step.root == MessageTypes::Mail;
        QList<QTreeWidgetItem *> children;
        for (int row = 0; row < m_items.rowCount(); ++row) {
            const QString caption = m_items.cell(row, HeaderColumn::Caption).toString();
            if (caption.isEmpty())
                continue;
            const QString id = m_items.cell(row, HeaderColumn::EntryID).toString();
            auto *node = new QTreeWidgetItem(QStringList{caption});
            node->setData(0, NodeRole::Key, id);
            node->setData(0, NodeRole::Tag, id);
            node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
            node->setCheckState(0, Qt::Unchecked);
            if (mail && m_items.cell(row, HeaderColumn::UnRead).toBool()) {
                QFont bold = node->font(0);
                bold.setBold(true);
                node->setFont(0, bold);
            }
            children.append(node);
        }
        root->addChildren(children);
    }
    showStep(7, QStringLiteral("Starting Application"));
}

bool frmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && m_splash) {
        m_splash->close();
        delete m_splash.data();
    }
    return QMainWindow::event(event);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    DeleteFiles(TempFolder() + QStringLiteral("/*.wav"));
    event->accept();
}

} // namespace sonavell
