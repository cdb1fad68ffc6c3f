#pragma once
// Saves a picture of the screen once it is shown and loaded, then closes it, so that the
// program can show what the screen looks like where nobody watches (no display, scripts).
// Messages the screen shows meanwhile are printed and answered with their safe button
// (No, Cancel or OK) so nothing waits for a user who is not there.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace hostapp {

class ScreenshotTaker : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotTaker(const QString& file, QObject* parent = nullptr);

    void start();
    // The picture was saved and the screen reported no error.
    bool succeeded() const { return m_saved && !m_sawError; }

private:
    enum class Stage { WaitingForScreen, Settling, Closing };

    void poll();
    QWidget* findScreen() const;
    void answerMessages(bool printThem);
    void takePicture(QWidget* screen);

    QString m_file;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Stage m_stage = Stage::WaitingForScreen;
    QPointer<QWidget> m_screen;
    qint64 m_seenAt = 0;
    qint64 m_closeAskedAt = 0;
    bool m_saved = false;
    bool m_sawError = false;
};

} // namespace hostapp
