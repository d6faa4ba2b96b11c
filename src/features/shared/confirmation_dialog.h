#pragma once

#include <QCoroTask>
#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The shared yes/no dialog. The confirm action belongs to the caller and closes the dialog with true
// itself (closeWith(true)) once it is done; "取消" and the header's close icon close it with false;
// Esc closes it with nothing.
class ConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    using ConfirmAction = std::function<void(ConfirmationDialog &)>;
    ConfirmationDialog(const QString &message, ConfirmAction onConfirm, QWidget *parent);

    void closeWith(bool result) { done(result ? 1 : 2); }
    static std::optional<bool> resultOf(int code);

    // Opens without blocking and yields the result once the dialog closes.
    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, const QString &message,
                                                ConfirmAction onConfirm);
    // The usual case: "确认" simply closes with true.
    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ConfirmAction m_onConfirm;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};
