#pragma once

#include <QCoroTask>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class Platform;

// How to run one gateway.
struct GatewayLaunch
{
    QString nodeExecutable;
    QString entry; // openclaw.mjs
    QString workingDirectory;
    QProcessEnvironment environment;
    int port = 0;
    QString logPath;
};

// One gateway process this run started. Its standard output and error are the log file itself, opened in
// append mode, so the gateway never depends on this process: destroying the object leaves it running, and a
// later run finds it by its port.
class GatewayProcess : public QObject
{
    Q_OBJECT
public:
    // Starts the gateway and waits until it runs; throws ProcessError when it cannot be started.
    static QCoro::Task<GatewayProcess *> launch(GatewayLaunch launch, QObject *parent);
    ~GatewayProcess() override;

    qint64 pid() const { return m_pid; }
    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    QProcess &process() const { return *m_process; }
    // Ends the gateway and every process it started.
    QCoro::Task<> stop(Platform &platform, QString projectRoot);

signals:
    // The process ended, on its own or stopped.
    void exited();

private:
    explicit GatewayProcess(QObject *parent);

    QProcess *m_process;
    qint64 m_pid = 0;
};
