#pragma once

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

// The shared card box: the palette's card colour and border, 10 px corners and 10 px inner spacing.
class WorkspaceShellCard : public QFrame
{
    Q_OBJECT
public:
    explicit WorkspaceShellCard(QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_body;
};

// A titled card: title (large title style) and subtitle (secondary text), then the content.
class SectionCard : public WorkspaceShellCard
{
    Q_OBJECT
public:
    SectionCard(const QString &title, const QString &subtitle, QWidget *content, QWidget *parent = nullptr);
};
