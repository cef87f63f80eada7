#include "base/persiantext.h"

namespace PersianText {

QString withoutNonJoiners(const QString &text)
{
    QString result = text;
    result.remove(QChar(0x200C));
    return result;
}

bool sameTyped(const QString &a, const QString &b)
{
    return withoutNonJoiners(a) == withoutNonJoiners(b);
}

} // namespace PersianText
