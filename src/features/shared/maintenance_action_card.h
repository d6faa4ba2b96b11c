#pragma once

#include "features/shared/card_box.h"
#include "features/shared/icon_widget.h"

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// What a maintenance card shows.
struct MaintenanceAction
{
    QString firstFactValue;
    QString secondFactValue;
    bool busy = false;
    std::optional<QString> progressText;
    std::optional<double> progressFraction = std::nullopt; // 0..1: a determinate bar; none: indeterminate
    std::function<void()> primaryAction;                   // absent: the button is disabled
    std::function<void()> secondaryAction;                 // absent: the button is disabled
    std::function<void()> cancelAction; // while busy: the secondary button says 取消 and calls it
};

// A card with an icon badge, title, description and two facts, a filled and an outlined button beside them
// (from 820 px) or under them, and, while busy with a progress text, a progress box under the card.
class MaintenanceActionCard : public CardBox
{
    Q_OBJECT
public:
    static constexpr int wideFrom = 820;

    struct Fixed
    {
        IconKind icon;
        QString title;
        QString description;
        QString firstFactLabel;
        QString secondFactLabel;
        QString primaryLabel;
        QString secondaryLabel;
        bool highlighted = false;
    };

    explicit MaintenanceActionCard(const Fixed &fixed, QWidget *parent = nullptr);
    void setAction(const MaintenanceAction &action);

    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *secondaryButton() const { return m_secondary; }
    QString firstFact() const;
    QString secondFact() const;
    // The progress text shown now, "" when the progress box is hidden.
    QString progressText() const;
    // The bar's value in percent, or -1 while it is indeterminate.
    int progressPercent() const;
    bool isSideBySide() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MaintenanceAction m_action;
    QBoxLayout *m_row;
    QBoxLayout *m_facts;
    QLabel *m_first;
    QLabel *m_second;
    QPushButton *m_primary;
    QPushButton *m_secondary;
    QString m_title;
    QString m_secondaryLabel;
    QWidget *m_progressBox;
    QLabel *m_progressText;
    class QProgressBar *m_progressBar = nullptr;
};
