// Stands in for pelidor.exe where the update scripts start the app again: it notes, beside itself, that it
// was started and which data/version.txt lay beside it then.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir dir(QCoreApplication::applicationDirPath());
    QFile version(dir.filePath(QStringLiteral("data/version.txt")));
    const QByteArray which = version.open(QIODevice::ReadOnly) ? version.readAll().trimmed() : "?";
    QFile started(dir.filePath(QStringLiteral("started.txt")));
    if (!started.open(QIODevice::Append))
        return 1;
    started.write(which + '\n');
    return 0;
}
