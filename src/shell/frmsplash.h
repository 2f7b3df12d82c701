#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;

namespace sonavell {

// The start-up window: product name, version and a progress bar with a status line.
class frmSplash : public QDialog
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    void setProgress(int value);
    // Sets the status line and repaints it at once: no events are processed during start-up.
    void setStatus(const QString &text);

    // Waits, briefly, until the window system has put the splash on screen and painted it;
    // user input stays queued, so no command can start during start-up.
    void showAtOnce();
    // Hands a repaint to the window system.
    void flush();

    QProgressBar *progressBar() const { return m_pb; }
    QLabel *statusLabel() const { return m_lblStatus; }

private:
    QFrame *m_frame;
    QLabel *m_lblStatus;
    QProgressBar *m_pb;
};

} // namespace sonavell
