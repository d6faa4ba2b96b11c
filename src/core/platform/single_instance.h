#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running app per project folder. The first start claims a local socket named after the folder; a later
// start in the same folder finds it, asks the running app to come to the front and leaves. A start in
// another folder is an instance of its own. A socket left by a crashed run does not block the next start.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString projectRoot, QObject *parent = nullptr);

    // The socket's name: the same for every spelling of the folder's path.
    static QString serverName(const QString &projectRoot);
    // True when this process now is the folder's instance; false when another one runs (it has been asked to
    // come to the front).
    bool claim();

signals:
    // A later start in the same folder asked for the window.
    void activationRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
