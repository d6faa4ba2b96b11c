#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <functional>

// The small on/off switch: 44 x 24, knob animated over 160 ms. A tap asks for the opposite value; the
// switch shows what it is given.
class CompactToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CompactToggle(QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return m_value; }
    // Where the knob is drawn: 0 off, 1 on, between while it slides.
    double knobPosition() const { return m_position; }
    void setChangeAction(std::function<void(bool)> action);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    bool m_value = false;
    double m_position = 0; // 0 = off (left), 1 = on (right)
    std::function<void(bool)> m_action;
    QVariantAnimation m_animation;
};
