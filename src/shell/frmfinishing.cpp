/*
 * Counts down the MP3 encoder runs still going at exit. The constructor ties the encoder's ended
 * signal to a refresh of the label. finish shows the count, waits on the encoder until the
 * deadline, then stops what remains.
 */
#include "shell/frmfinishing.h"

#include "platform/mp3encoder.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace sonavell {

frmFinishing::frmFinishing(Mp3Encoder &encoder, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_encoder(encoder)
{
    setObjectName(QStringLiteral("frmFinishing"));
    setAccessibleName(QStringLiteral("Finishing MP3 files"));
    setWindowTitle(QStringLiteral("Sonavell"));

    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setAccessibleName(QStringLiteral("MP3 files left"));
    m_lblStatus->setMinimumWidth(260);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(m_lblStatus);

    connect(&m_encoder, &Mp3Encoder::ended, this, &frmFinishing::showCount);
    // Fills the label at once, before any run ends.
    showCount();
}

QString frmFinishing::Text(int left)
{
    return QStringLiteral("Finishing %1 MP3 files\u2026").arg(left);
}

void frmFinishing::showCount()
{
    m_lblStatus->setText(Text(m_encoder.leftCount()));
    // Also seen when the application has quit and no event loop paints it.
    if (isVisible())
        m_lblStatus->repaint();
}

bool frmFinishing::finish(QDeadlineTimer deadline)
{
    showCount();
    if (m_encoder.waitForAll(deadline))
        return true;
    // Reached only once the deadline has passed with runs still going.
    m_encoder.stopAll();
    return false;
}

void frmFinishing::closeEvent(QCloseEvent *event)
{
    // Ignored, so the window stays until finish returns.
    event->ignore();
}

} // namespace sonavell
