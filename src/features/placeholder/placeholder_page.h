#pragma once

#include <QWidget>

// Stands in for a page that is not built yet; shows its name.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &path, const QString &title, QWidget *parent = nullptr);
};
