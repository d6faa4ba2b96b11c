#pragma once

#include <QLabel>
#include <QStringList>

// A rounded chip with one text.
class PreviewChip : public QLabel
{
    Q_OBJECT
public:
    explicit PreviewChip(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A holder of chips that flow into lines, its chips' texts, and its chips replaced by new ones.
QWidget *chipHolder(QWidget *parent);
QStringList chipTexts(QWidget *holder);
void fillChips(QWidget *holder, const QStringList &texts);
