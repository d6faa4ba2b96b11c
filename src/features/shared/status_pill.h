#pragma once

#include <QWidget>

class QLabel;

// A rounded chip on the palette's pill colours: the label, then "：" and the value in bold when there is a
// value, and a trailing control (a switch, say) 10 px to the right when there is one.
class StatusPill : public QWidget
{
    Q_OBJECT
public:
    enum class Shape {
        Tile, // 44 px high, 10 px corners: the dashboard's platform pills
        Chip, // 18 px corners, 14 / 10 px inner spacing: the status chips of the channel cards
    };

    StatusPill(const QString &label, const QString &value, QWidget *trailing, Shape shape,
               QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QWidget *trailing() const { return m_trailing; }
    // What the pill reads, as a screen reader gets it: "label：value", or the label alone.
    QString text() const;
    void setValue(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();

    QString m_label;
    QString m_value;
    Shape m_shape;
    QLabel *m_text;
    QWidget *m_trailing;
};
