/*
 * Builds the frameless window shown while Save to MP3 runs: a title, a folder line, an item line
 * and a progress bar, all at fixed positions. The batch sets the two lines and the range, calls
 * setProgress as items finish, and calls repaintNow because it holds the window thread between its
 * pauses. Esc and the close box only emit stopRequested; the window itself does not hide, so the
 * batch's owner decides when it goes.
 */
#include "shell/frmstatus.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace sonavell {

namespace {
// Unlike the splash helper, this one takes the accessible name separately. The folder and item
// lines change their text all the time, while a screen reader should keep announcing them by role.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                  const QString &accessibleName)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(accessibleName);
    label->setGeometry(geometry);
    return label;
}
} // namespace

frmStatus::frmStatus(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmStatus"));
    setAccessibleName(QStringLiteral("Now Converting Files to MP3 Format"));
    setModal(false);
    setFixedSize(497, 196);

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("fraMainFrame"));
    m_frame->setFrameShape(QFrame::Box);
    m_frame->setGeometry(3, 3, 491, 190);

    QLabel *title =
        makeLabel(m_frame, "Label1", QStringLiteral("Now Converting Files to MP3 Format"),
                  QRect(20, 20, 450, 30), QStringLiteral("Title"));
    QFont arial = QApplication::font();
    arial.setFamily(QStringLiteral("Sans Serif"));
    arial.setStyleHint(QFont::SansSerif);
    arial.setPointSize(12);
    arial.setBold(true);
    title->setFont(arial);

    // Placeholder texts that stay only until the batch sets the lines.
    m_lblStatus1 = makeLabel(m_frame, "lblStatus1", QStringLiteral("lblStatus1"),
                             QRect(20, 64, 450, 22), QStringLiteral("Folder"));
    m_lblStatus2 = makeLabel(m_frame, "lblStatus2", QStringLiteral("lblStatus2"),
                             QRect(20, 96, 450, 22), QStringLiteral("Item"));
    m_pb = new QProgressBar(m_frame);
    m_pb->setObjectName(QStringLiteral("pb"));
    m_pb->setAccessibleName(QStringLiteral("Progress"));
    m_pb->setGeometry(20, 140, 450, 20);
    // A 0..0 range makes the bar a busy indicator until setRange supplies the item count.
    m_pb->setRange(0, 0);
    m_pb->setValue(0);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmStatus::setFolderLine(const QString &text)
{
    m_lblStatus1->setText(text);
}

void frmStatus::setItemLine(const QString &text)
{
    m_lblStatus2->setText(text);
}

void frmStatus::setRange(int minimum, int maximum)
{
    m_pb->setRange(minimum, maximum);
    // Puts the bar back at the start, so a new range never shows a value left over from before.
    m_pb->setValue(minimum);
}

void frmStatus::setProgress(int value)
{
    // A value outside the range is dropped and the bar keeps its last value; with a range of 0..3,
    // for example, setProgress(4) changes nothing.
    if (value >= m_pb->minimum() && value <= m_pb->maximum())
        m_pb->setValue(value);
}

void frmStatus::reject()
{
    // QDialog::reject is not called, so the window neither hides nor closes; what happens is up to
    // whatever is connected to stopRequested.
    Q_EMIT stopRequested();
}

void frmStatus::repaintNow()
{
    // Paints only a visible window; a hidden one is left alone.
    if (isVisible())
        repaint();
}

} // namespace sonavell
