#pragma once

#include "core/common/json_util.h"
#include "core/project/project_paths.h"

#include <QString>
#include <QStringList>

// Reading the gateway's log for people: which lines are problems, and text that is safe to share.
namespace log_report {

// A line at error or warning level, or one that says why the gateway failed to start.
bool isProblemLine(const QString &line);

// Every text in the settings under a member whose name says it is secret (key, token, secret, password).
QStringList secretsIn(const Json &settings);

// The text with the given secrets (each also in its percent-encoded form, as it stands in a proxy address),
// API keys, bot tokens, "token=…"-like values, credentials in addresses ("http://user:pass@host") and
// Authorization headers replaced by "***".
QString redact(QString text, const QStringList &secrets);

// Every secret this folder keeps: the settings files (config/*.json), the gateway token, the WeChat
// accounts. `unreadable` names the sources that could not be read whole (a file that does not parse, or is
// too big): what is shared may then still hold secrets. Blocking, for a worker thread.
struct FolderSecrets
{
    QStringList secrets;
    QStringList unreadable;
};
FolderSecrets secretsOfFolder(const ProjectPaths &paths);

// What to say about a shared text: that its secrets are hidden, or, with a source unread, that it may still
// hold some.
QString redactionNote(const FolderSecrets &found);

} // namespace log_report
