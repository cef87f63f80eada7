#pragma once

#include <QString>

// What a new password of the operator must be. Lengths count UTF-16 code units.
namespace AuthPasswordRules {

inline constexpr int kMinLength = 10;
inline constexpr int kMaxLength = 1024;

// At least two of: a letter, a decimal digit (of any script), a symbol (neither a letter, a
// number nor white space). Other numbers, such as fractions, count for no class.
bool isStrong(const QString &password);

} // namespace AuthPasswordRules
