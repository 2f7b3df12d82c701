#pragma once

#include "about/frmabout.h"
#include "common/messagetype.h"
#include "common/result.h"
#include "shell/frmsplash.h"
#include "shell/services.h"

#include <QMainWindow>
#include <QPointer>

#include <chrono>

class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace sonavell {

// Roles of a tree node's key and tag.
namespace NodeRole {
constexpr int Key = Qt::UserRole;
constexpr int Tag = Qt::UserRole + 1;
constexpr int LastCheck = Qt::UserRole + 2;
} // namespace NodeRole

// What Speak Selected Item speaks: the kind and entry ID of the selected item node.
struct SpeakTarget
{
    MessageType messageType;
    RecID recId;
};

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(const Services &services, QWidget *parent = nullptr);
    ~frmMain() override;

    // The whole start-up: splash, store, first-run settings, tree.
    void initialise();

    void CheckSettings();
    void SetupDefaults();
    void LoadUpTreeNodes();

    // Fails for a folder node or when nothing is selected.
    Result<SpeakTarget> speakTarget() const;
    void expandSelectedNode();
    void collapseSelectedNode();
    void showHelpContents();
    void showAbout();
    // The user manual's address: installed beside the program, else in the source tree.
    static QUrl manualUrl();

    // How long closing waits for encoders still at work before it stops them.
    void setExitGrace(std::chrono::milliseconds grace) { m_exitGrace = grace; }

    QTreeWidget *tree() const { return m_tv; }
    QToolBar *toolBar() const { return m_tb; }
    frmSplash *splash() const { return m_splash; }
    frmAbout *aboutBox() const { return m_about; }
    // The root node of a kind, or nullptr.
    QTreeWidgetItem *rootNode(const MessageType &type) const;

Q_SIGNALS:
    // Each status the splash shows, with the progress value it shows beside it.
    void startupStep(int value, const QString &status);
    // The commands whose work lives in other rooms.
    void saveRequested();
    void speakRequested(const sonavell::SpeakTarget &target);
    void optionsRequested();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showStep(int value, const QString &status);
    void buildMenusAndToolbar();
    void onItemChanged(QTreeWidgetItem *item, int column);
    void speakSelected();

    Services m_services;
    QToolBar *m_tb;
    QTreeWidget *m_tv;
    QPointer<frmSplash> m_splash;
    QPointer<frmAbout> m_about;
    bool m_cascading = false;
    std::chrono::milliseconds m_exitGrace{30000};
};

} // namespace sonavell
