#include "apps/ScreenshotTaker.h"

#include "apps/Console.h"
#include "host/net/CallWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>

namespace hostapp {

namespace {

constexpr int kPollMs = 100;
// The first activation loads names and rows synchronously; this leaves time for the
// repaints and deferred layout that follow it.
constexpr qint64 kSettleMs = 1500;
constexpr qint64 kScreenTimeoutMs = 120000;
constexpr qint64 kCloseRetryMs = 3000;

QList<QMessageBox*> visibleMessages()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

// The answer that changes nothing: No or Cancel when offered, otherwise the only/first button.
QAbstractButton* safeButton(QMessageBox* box)
{
    QAbstractButton* fallback = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        const auto role = box->buttonRole(button);
        if (role == QMessageBox::NoRole || role == QMessageBox::RejectRole)
            return button;
        if (!fallback || role == QMessageBox::AcceptRole)
            fallback = button;
    }
    return fallback;
}

} // namespace

ScreenshotTaker::ScreenshotTaker(const QString& file, QObject* parent)
    : QObject(parent)
    , m_file(file)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ScreenshotTaker::poll);
}

void ScreenshotTaker::start()
{
    m_clock.start();
    m_timer.start();
}

QWidget* ScreenshotTaker::findScreen() const
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("host::TfrmPadraoGrid"))
            return w;
    }
    QWidget* modal = QApplication::activeModalWidget();
    return modal && !qobject_cast<QMessageBox*>(modal) ? modal : nullptr;
}

void ScreenshotTaker::answerMessages(bool printThem)
{
    for (QMessageBox* box : visibleMessages()) {
        if (printThem) {
            const bool isError = box->icon() == QMessageBox::Critical || box->icon() == QMessageBox::Warning;
            m_sawError = m_sawError || isError;
            printError(QStringLiteral("a tela mostrou a mensagem: %1").arg(box->text()));
        }
        if (QAbstractButton* button = safeButton(box))
            button->click();
        else
            box->done(0);
    }
}

void ScreenshotTaker::takePicture(QWidget* screen)
{
    const QString path = QFileInfo(m_file).absoluteFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QPixmap picture = screen->grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        printError(QStringLiteral("não foi possível salvar a imagem da tela em %1").arg(path));
        return;
    }
    m_saved = true;
    printLine(QStringLiteral("Imagem da tela salva em %1").arg(path));
}

void ScreenshotTaker::poll()
{
    const qint64 now = m_clock.elapsed();
    switch (m_stage) {
    case Stage::WaitingForScreen:
        if (QWidget* screen = findScreen()) {
            m_screen = screen;
            m_seenAt = now;
            m_stage = Stage::Settling;
        } else if (now > kScreenTimeoutMs) {
            printError(QStringLiteral("a tela não apareceu em %1 s").arg(kScreenTimeoutMs / 1000));
            m_timer.stop();
            QCoreApplication::exit(1);
        }
        return;
    case Stage::Settling:
        if (!m_screen) {
            m_stage = Stage::WaitingForScreen;
            return;
        }
        if (host::CallWait::instance().waiting())
            m_seenAt = now; // still loading: the window paints, but the month is not there yet
        if (now - m_seenAt < kSettleMs)
            return;
        // A message over the screen (a load failure, say) is part of what there is to see:
        // print it, then picture the screen as the message left it.
        takePicture(m_screen);
        answerMessages(true);
        m_stage = Stage::Closing;
        m_closeAskedAt = now;
        m_screen->close();
        return;
    case Stage::Closing:
        // Questions asked on the way out are answered with No; the screen closes untouched.
        answerMessages(false);
        if (!m_screen || !m_screen->isVisible()) {
            m_timer.stop();
            return;
        }
        if (now - m_closeAskedAt > kCloseRetryMs) {
            m_closeAskedAt = now;
            if (auto* dialog = qobject_cast<QDialog*>(m_screen.data()))
                dialog->reject();
            else
                m_screen->close();
        }
        return;
    }
}

} // namespace hostapp
