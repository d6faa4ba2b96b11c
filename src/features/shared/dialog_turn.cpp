#include "features/shared/dialog_turn.h"

#include "core/common/signal_latch.h"

#include <QTimer>

namespace {
// The one turn of the app and the dialogs waiting for it, first asked first served.
struct TurnQueue
{
    bool taken = false;
    QList<QPointer<SignalLatch>> waiting;
};

TurnQueue &queue()
{
    static TurnQueue turns;
    return turns;
}

// Gives the turn to the first dialog still waiting, or frees it. The waiter resumes from the event loop,
// not inside the closing of the dialog before it; the turn stays taken meanwhile so nobody slips ahead.
void handOver()
{
    TurnQueue &turns = queue();
    while (!turns.waiting.isEmpty()) {
        const QPointer<SignalLatch> next = turns.waiting.takeFirst();
        if (!next)
            continue;
        turns.taken = true;
        QTimer::singleShot(0, [next] {
            if (next)
                next->fire();
            else
                handOver();
        });
        return;
    }
    turns.taken = false;
}
} // namespace

DialogTurn &DialogTurn::operator=(DialogTurn &&other) noexcept
{
    if (this != &other) {
        release();
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

QCoro::Task<DialogTurn> DialogTurn::take()
{
    TurnQueue &turns = queue();
    if (turns.taken) {
        SignalLatch mine;
        turns.waiting << QPointer<SignalLatch>(&mine);
        co_await mine.wait();
    }
    // Free right away, or handed over (and marked taken) by the dialog before.
    turns.taken = true;
    DialogTurn turn;
    turn.m_held = true;
    co_return turn;
}

void DialogTurn::release()
{
    if (!m_held)
        return;
    m_held = false;
    handOver();
}

QCoro::Task<int> showInTurn(QPointer<QDialog> dialog)
{
    DialogTurn turn = co_await DialogTurn::take();
    if (!dialog)
        co_return QDialog::Rejected;
    SignalLatch closed;
    int code = QDialog::Rejected;
    QObject::connect(dialog, &QDialog::finished, &closed, [&closed, &code](int result) {
        code = result;
        closed.fire();
    });
    QObject::connect(dialog, &QObject::destroyed, &closed, &SignalLatch::fire);
    dialog->open();
    dialog->raise();
    co_await closed.wait();
    if (dialog)
        dialog->deleteLater();
    co_return code;
}
