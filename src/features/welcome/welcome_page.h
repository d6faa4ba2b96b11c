#pragma once

#include "core/state/handles/channels_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
struct AppConfigSnapshot;
struct RuntimeStatus;

// One tappable step of the guide: badge (number or check mark), title, subtitle, arrow.
class StepItem : public QAbstractButton
{
    Q_OBJECT
public:
    StepItem(int number, const QString &title, const QString &subtitle, bool done, QWidget *parent = nullptr);
    bool isDone() const { return m_done; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_done;
};

// The Welcome guide: set a model, set a messaging platform, start OpenClaw.
class WelcomePage : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomePage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                         ChannelsHandle &channels, QWidget *parent = nullptr);
    // The step rows shown now (old rows may still await deletion).
    QList<StepItem *> stepItems() const;

private:
    static QString _primaryActionLabel(bool starting, bool modelDone, bool platformDone, bool running);
    // What the step rows show: the three steps done or not, and whether a start is under way.
    struct StepState
    {
        bool modelDone = false, platformDone = false, running = false, starting = false;
        bool operator==(const StepState &) const = default;
    };

    void render();
    void _buildSteps(const StepState &state);
    void _handlePrimaryAction();
    QCoro::Task<> _handleStartAction();
    QCoro::Task<> _handleOpenWebUi();

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    SettingsHandle &m_settings;
    ChannelsHandle &m_channels;
    QLabel *m_headline;
    QLabel *m_heroText;
    QPushButton *m_primary;
    QPushButton *m_secondary;
    QWidget *m_steps;
    QVBoxLayout *m_stepList;
    QWidget *m_hint;
    QWidget *m_summary;
    QLabel *m_summaryTitle;
    QLabel *m_summaryText;
    class IconWidget *m_summaryIcon;
    QPushButton *m_summaryAction;
    // What the last render decided, for the buttons.
    bool m_modelDone = false;
    bool m_platformDone = false;
    bool m_running = false;
    std::optional<StepState> m_shownSteps;
};
