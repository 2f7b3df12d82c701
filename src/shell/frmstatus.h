#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;

namespace sonavell {

// The status window of one batch export: which folder and which item are being converted, and
// how many items are done.
class frmStatus : public QDialog
{
    Q_OBJECT
public:
    explicit frmStatus(QWidget *parent = nullptr);

    void setFolderLine(const QString &text);
    void setItemLine(const QString &text);
    void setRange(int minimum, int maximum);
    // A value outside the range is not applied.
    void setProgress(int value);
    // Paints at once: the batch holds the window thread between its pauses.
    void repaintNow();

    QLabel *folderLine() const { return m_lblStatus1; }
    QLabel *itemLine() const { return m_lblStatus2; }
    QProgressBar *progressBar() const { return m_pb; }

Q_SIGNALS:
    // Esc or the window's close box: the batch is to stop after its current item. The window
    // stays until the batch has ended: a running batch is never hidden.
    void stopRequested();

public:
    // Esc, and the close box through it.
    void reject() override;

private:
    QFrame *m_frame;
    QLabel *m_lblStatus1;
    QLabel *m_lblStatus2;
    QProgressBar *m_pb;
};

} // namespace sonavell
