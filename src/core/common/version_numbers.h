#pragma once

#include <QList>
#include <QString>

// A release's numbers in order ("2026.5.12" -> 2026, 5, 12); what is not a number counts as 0. Lists compare
// number by number, so `versionNumbers(v) >= QList<int>{2026, 9}` asks "2026.9 or later".
inline QList<int> versionNumbers(const QString &version)
{
    QList<int> numbers;
    for (const QString &part : version.split(QLatin1Char('.')))
        numbers << part.toInt();
    return numbers;
}
