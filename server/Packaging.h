#pragma once
// The two automatic-distribution choices that head the packaging list. They are not
// stored entries: the server offers them with fixed codes, and a configuration row may
// carry either code as its packaging.
#include <QString>

namespace server {

inline const QString kAutoDistributionCode = QStringLiteral("DA");
inline const QString kAutoDistributionRecursiveCode = QStringLiteral("DAR");
// Shown for rows that carry an automatic code (the client sends its own labels when it
// asks for the list; these are the same texts).
inline const QString kAutoDistributionName = QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA");
inline const QString kAutoDistributionRecursiveName = QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA RECURSIVA");
// Purpose of the automatic choices: not "C", so the grouping number stays the user's.
inline const QString kAutoDistributionPurpose = QStringLiteral("A");

inline bool isAutoDistributionCode(const QString& code)
{
    return code == kAutoDistributionCode || code == kAutoDistributionRecursiveCode;
}

} // namespace server
