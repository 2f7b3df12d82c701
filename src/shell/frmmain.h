#pragma once

#include "common/itemarray.h"
#include "common/messagetype.h"
#include "common/settings.h"
#include "platform/mailstore.h"
#include "shell/frmsplash.h"

#include <QMainWindow>
#include <QPointer>

class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace sonavell {


// Roles of a tree node's key and tag.
namespace NodeRole {
constexpr int Key = Qt::UserRole;
constexpr int Tag = Qt::UserRole + 1;
} // namespace NodeRole

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    frmMain(MailClient &app, SettingsStore &settings, ItemArray &items, QWidget *parent = nullptr);
    ~frmMain() override;

    // The whole start-up: splash, store, first-run settings, tree.
    void initialise();

    void CheckSettings();
    void SetupDefaults();
    void LoadUpTreeNodes();

    QTreeWidget *tree() const { return m_tv; }
    QToolBar *toolBar() const { return m_tb; }
    frmSplash *splash() const { return m_splash; }
    // The root node of a kind, or nullptr.
    QTreeWidgetItem *rootNode(const MessageType &type) const;

Q_SIGNALS:
    // Each status the splash shows, with the progress value it shows beside it.
    void startupStep(int value, const QString &status);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showStep(int value, const QString &status);

    MailClient &m_app;
    SettingsStore &m_settings;
    ItemArray &m_items;
    QToolBar *m_tb;
    QTreeWidget *m_tv;
    QPointer<frmSplash> m_splash;
};

} // namespace sonavell
