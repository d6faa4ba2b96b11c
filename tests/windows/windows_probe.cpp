// A small Windows program the Windows-only tests start.
//   windows_probe                 stands in for pelidor.exe where the update scripts start the app again: it
//                                 notes, beside itself, that it was started and which data/version.txt lay
//                                 beside it then
//   windows_probe listen FILE     listens on a TCP port of 127.0.0.1, starts a child of its own ("wait"),
//                                 writes "<port> <child pid>" to FILE and runs until it is ended
//   windows_probe wait            runs until it is ended
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSaveFile>
#include <QTcpServer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("wait"))
        return app.exec();
    if (arguments.value(0) == QLatin1String("listen")) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return 2;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("wait")});
        if (!child.waitForStarted())
            return 3;
        QSaveFile out(arguments.value(1));
        if (!out.open(QIODevice::WriteOnly))
            return 4;
        out.write(QByteArray::number(server.serverPort()) + ' ' + QByteArray::number(child.processId()));
        if (!out.commit())
            return 4;
        return app.exec();
    }
    const QDir dir(QCoreApplication::applicationDirPath());
    QFile version(dir.filePath(QStringLiteral("data/version.txt")));
    const QByteArray which = version.open(QIODevice::ReadOnly) ? version.readAll().trimmed() : "?";
    QFile started(dir.filePath(QStringLiteral("started.txt")));
    if (!started.open(QIODevice::Append))
        return 1;
    started.write(which + '\n');
    return 0;
}
