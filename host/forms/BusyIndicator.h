#pragma once
// The busy animation: a small frameless window with a spinning arc and a text chosen by
// the animation kind, centred over the main form (or the screen). It never takes the
// activation away from the form it covers. When a server call has waited a few seconds it
// offers "Cancelar", which gives the call up (host/net/CallWait.h).
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QPushButton;

namespace host {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    void showOver(QWidget* mainForm, int kind);
    void hideIndicator();
    void setKind(int kind);
    int kind() const { return m_kind; }
    QString text() const;

    static QString textForKind(int kind); // 6 "Carregando...", 1 "Gravando...", others "Aguarde..."
    static int cancelOfferDelayMs();       // how long a call waits before Cancelar is offered

    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    QTimer m_timer;
    QElapsedTimer m_waitClock;
    QPushButton* m_cancel = nullptr;
    int m_angle = 0;
    int m_kind = 0;
};

} // namespace host
