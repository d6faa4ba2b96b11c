#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <utility>

// One dialog at a time. Two modal dialogs open at once fight over input (the one on top may be the one
// that is blocked), so every dialog of the app waits for its turn before it opens and gives the turn back
// when it closes; a dialog asked for while another shows opens after it, in the order asked.
class DialogTurn
{
public:
    DialogTurn() = default;
    DialogTurn(DialogTurn &&other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    DialogTurn &operator=(DialogTurn &&other) noexcept;
    DialogTurn(const DialogTurn &) = delete;
    DialogTurn &operator=(const DialogTurn &) = delete;
    ~DialogTurn() { release(); }

    // Waits until no other dialog holds the turn; the turn is held until the answer goes.
    static QCoro::Task<DialogTurn> take();
    void release();

private:
    bool m_held = false;
};

// Opens the dialog in its turn (as QDialog::open does) and yields its result code once it is closed; a
// dialog deleted before it closes yields QDialog::Rejected. The dialog is deleted afterwards; one whose
// parent went while it waited is never shown.
QCoro::Task<int> showInTurn(QPointer<QDialog> dialog);
