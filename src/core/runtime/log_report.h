#pragma once

#include "core/common/json_util.h"

#include <QString>
#include <QStringList>

// Reading the gateway's log for people: which lines are problems, and text that is safe to share.
namespace log_report {

// A line at error or warning level, or one that says why the gateway failed to start.
bool isProblemLine(const QString &line);

// Every text in the settings under a member whose name says it is secret (key, token, secret, password).
QStringList secretsIn(const Json &settings);

// The text with the given secrets, API keys, bot tokens and "token=…"-like values replaced by "***".
QString redact(QString text, const QStringList &secrets);

} // namespace log_report
