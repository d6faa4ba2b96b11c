#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the gateway is doing, as one snapshot.
struct RuntimeStatus
{
    bool installed = false;
    bool running = false;
    bool webUiReady = false;
    QString statusText;
    QString version;
    bool nodeAvailable = false;
    std::optional<QString> nodeExecutable;
    // Set when another program listens on the gateway's port: "端口 18789 被其他程序占用：…".
    QString portTaken;
    // What the running gateway's own health report says is wrong (a plugin that failed to load), in Chinese;
    // empty when it reports nothing or could not be asked.
    QStringList healthWarnings;

    // What a page shows before the first result: every flag false.
    static RuntimeStatus notYetRead();
    static QString statusTextFor(bool nodeAvailable, bool installed, bool running, bool webUiReady);
    bool operator==(const RuntimeStatus &) const = default;
};
