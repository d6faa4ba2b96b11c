#pragma once

#include <QString>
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

    static QString statusTextFor(bool nodeAvailable, bool installed, bool running, bool webUiReady);
    bool operator==(const RuntimeStatus &) const = default;
};
