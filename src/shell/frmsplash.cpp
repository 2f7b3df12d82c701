/*
 * Builds the borderless, always-on-top start-up window out of an image, fixed-position labels and
 * a progress bar, and lets start-up code drive it without going back to the event loop. setRange
 * and setProgress move the bar, and setStatus changes the status line; both of the last two
 * repaint on the spot. showAtOnce waits up to half a second for the window system to expose the
 * window, then paints it and calls flush. flush processes pending events with user input left
 * queued, so no key or click can start a command while start-up is still running.
 */
#include "shell/frmsplash.h"
#include "shell/resources.h"

#include "common/version.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

namespace sonavell {

namespace {
// Places one child label at absolute coordinates. A label created with empty text gets its object
// name as its accessible name, so a screen reader still has something to say; the platform label
// is one such case.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QFont &font,
                  const QRect &geometry, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(text.isEmpty() ? QLatin1String(name) : text);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setGeometry(geometry);
    return label;
}

// Starts from the application font, so the desktop's family and settings carry over, and changes
// only the point size and the weight.
QFont uiFont(qreal points, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}
} // namespace

frmSplash::frmSplash(QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Runs before the image below is loaded from a resource path.
    initShellResources();
    setObjectName(QStringLiteral("frmSplash"));
    setAccessibleName(QStringLiteral("Sonavell is starting"));
    // The window has a fixed size because every child below is placed at absolute coordinates
    // inside it.
    setFixedSize(497, 314);
    setModal(false);

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("fraMainFrame"));
    m_frame->setFrameShape(QFrame::Box);
    m_frame->setGeometry(3, 3, 492, 306);

    auto *image = new QLabel(m_frame);
    image->setObjectName(QStringLiteral("Image1"));
    image->setAccessibleName(QStringLiteral("Sonavell"));
    image->setPixmap(QPixmap(QStringLiteral(":/shell/splash.png")));
    image->setScaledContents(true);
    image->setGeometry(21, 60, 149, 80);

    QFont arial = QApplication::font();
    arial.setFamily(QStringLiteral("Sans Serif"));
    arial.setStyleHint(QFont::SansSerif);
    // The style hint lets Qt fall back to some sans-serif face when no font of the named family
    // exists.
    arial.setPointSizeF(29.25);

    makeLabel(m_frame, "lblCompanyProduct", QStringLiteral("Brightmoor'"), uiFont(18, true),
              QRect(204, 51, 280, 36));
    makeLabel(m_frame, "lblProductName", QStringLiteral("Sonavell"), arial,
              QRect(216, 96, 270, 56));
    makeLabel(m_frame, "lblPlatform", QString(), uiFont(13.5, true), QRect(191, 160, 200, 24),
              Qt::AlignRight | Qt::AlignVCenter);
    makeLabel(m_frame, "lblVersion", QStringLiteral("Version ") + ProgramVersion(),
              uiFont(12, true), QRect(205, 184, 200, 24), Qt::AlignRight | Qt::AlignVCenter);
    makeLabel(m_frame, "lblCompany", QStringLiteral("Brightmoor"), uiFont(9, false),
              QRect(297, 234, 180, 14));
    // The status line starts empty and is renamed for screen readers on the next line, because its
    // text changes at each step.
    m_lblStatus =
        makeLabel(m_frame, "lblStatus", QString(), uiFont(9, false), QRect(20, 248, 457, 20));
    m_lblStatus->setAccessibleName(QStringLiteral("Status"));

    m_pb = new QProgressBar(m_frame);
    m_pb->setObjectName(QStringLiteral("pb"));
    m_pb->setAccessibleName(QStringLiteral("Start-up progress"));
    // No percentage text is drawn; the bar alone shows progress.
    m_pb->setTextVisible(false);
    m_pb->setGeometry(21, 279, 454, 16);

    // Centres the window on the primary screen's available area. When there is no screen, the
    // window stays where it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmSplash::setRange(int minimum, int maximum)
{
    m_pb->setRange(minimum, maximum);
}

void frmSplash::setProgress(int value)
{
    m_pb->setValue(value);
    // Uses repaint rather than update, because start-up does not return to the event loop between
    // steps and a scheduled update would only be painted later.
    m_pb->repaint();
}

void frmSplash::setStatus(const QString &text)
{
    m_lblStatus->setText(text);
    // The same reason as in setProgress: the new text must appear before start-up moves on.
    m_lblStatus->repaint();
}

} // namespace sonavell

namespace sonavell {

void frmSplash::showAtOnce()
{
    QElapsedTimer waited;
    waited.start();
    // Polls in slices of up to 20 ms until the native window exists and is exposed, and gives up
    // after 500 ms so a window system that never reports exposure cannot stall start-up.
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    repaint();
    // The paint only reaches the screen once the events it produced have been processed.
    flush();
}

void frmSplash::flush()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace sonavell
