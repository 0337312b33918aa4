#pragma once

#include <QString>

// A table or field name quoted for SQL, whatever characters it holds.
inline QString quotedIdentifier(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}
