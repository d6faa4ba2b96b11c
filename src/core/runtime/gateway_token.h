#pragma once

#include "core/project/project_paths.h"

#include <QString>

// The secret that opens the folder's gateway. The gateway and every OpenClaw command the app starts receive
// it in their environment, never on a command line; openclaw.json names only the mode ("token").
namespace gateway_token {

inline constexpr const char *environmentKey = "OPENCLAW_GATEWAY_TOKEN";

// config/gateway.token: owner-only.
QString filePath(const ProjectPaths &paths);

// The folder's token; made on first use (32 bytes from the system's random source, as 64 hex digits) and
// kept. A file that holds no usable token (empty, blank, spaces or control characters inside) gets a new one.
// The file is made owner-only again when someone widened it. Raises FileSystemError when it cannot be
// written.
QString ensure(const ProjectPaths &paths);

// Whether a text can serve as a token: printable ASCII without spaces, at least 16 characters.
bool isUsable(const QString &token);

} // namespace gateway_token
