#include "authpasswordrules.h"

#include <QList>

namespace AuthPasswordRules {

bool isStrong(const QString &password)
{
    bool letter = false;
    bool digit = false;
    bool symbol = false;
    // Whole code points, so that a letter outside the basic plane is not taken for two symbols.
    const QList<uint> codePoints = password.toUcs4();
    for (const uint codePoint : codePoints) {
        const auto c = char32_t(codePoint);
        if (QChar::isLetter(c))
            letter = true;
        else if (QChar::isDigit(c))
            digit = true;
        else if (!QChar::isNumber(c) && !QChar::isSpace(c))
            symbol = true;
    }
    return int(letter) + int(digit) + int(symbol) >= 2;
}

} // namespace AuthPasswordRules
