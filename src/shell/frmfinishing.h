#pragma once

#include <QDeadlineTimer>
#include <QWidget>

class QLabel;

namespace sonavell {

class Mp3Encoder;

// Shown at exit while encoders still make MP3 files: how many are left, counted down as they
// end, for as long as the program waits for them.
class frmFinishing : public QWidget
{
    Q_OBJECT
public:
    explicit frmFinishing(Mp3Encoder &encoder, QWidget *parent = nullptr);

    // Waits until every run has ended or the deadline passes, the window responsive meanwhile;
    // then what is still going is stopped, so no partial file stays. False when runs had to be
    // stopped.
    bool finish(QDeadlineTimer deadline);

    static QString Text(int left);
    QLabel *statusLabel() const { return m_lblStatus; }

protected:
    // The wait ends by itself, and soon.
    void closeEvent(QCloseEvent *event) override;

private:
    void showCount();

    Mp3Encoder &m_encoder;
    QLabel *m_lblStatus;
};

} // namespace sonavell
