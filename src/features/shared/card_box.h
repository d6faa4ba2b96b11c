#pragma once

#include <QFrame>
#include <QVBoxLayout>

// The shared card box of every page: the palette's card colour and border, 10 px corners and 10 px inner
// spacing; what the card shows goes into body().
class CardBox : public QFrame
{
    Q_OBJECT
public:
    explicit CardBox(QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_body;
};
