#pragma once

#include <QString>

// The runtime version from a package.json; "" when missing or unreadable.
QString readOpenClawVersion(const QString &packageJsonPath);
