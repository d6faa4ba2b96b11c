#pragma once

#include "features/shared/navigator.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class AppScope;
struct PageContext;
class QWidget;

struct RouteDef
{
    QString path;
    QString title;
    // Builds the page inside `parent`, where it will live (a page built elsewhere and moved in is styled
    // twice), with the handles of the scope that the page uses.
    std::function<QWidget *(PageContext &, AppScope &, QWidget *parent)> build;
};

// Go-to-location navigation without history: every go() replaces the location and builds a new page.
class AppRouter : public QObject, public Navigator
{
    Q_OBJECT
public:
    explicit AppRouter(QList<RouteDef> routes, QString initialLocation = QStringLiteral("/welcome"),
                       QObject *parent = nullptr);

    const QString &location() const override { return m_location; }
    const QList<RouteDef> &routes() const { return m_routes; }
    const RouteDef *route(const QString &path) const;
    // Replaces the location, also with the current one (the page is built anew).
    void go(const QString &path) override;

signals:
    void locationChanged(const QString &path);

private:
    QList<RouteDef> m_routes;
    QString m_location;
};

// The app's ten routes.
QList<RouteDef> appRoutes();
