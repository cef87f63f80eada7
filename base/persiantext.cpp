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

QString searchForm(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x064A || u == 0x0649) // Arabic yeh, alef maksura
            out.append(QChar(0x06CC));
        else if (u == 0x0643) // Arabic kaf
            out.append(QChar(0x06A9));
        else if (u >= 0x06F0 && u <= 0x06F9)
            out.append(QChar(u'0' + (u - 0x06F0)));
        else if (u >= 0x0660 && u <= 0x0669)
            out.append(QChar(u'0' + (u - 0x0660)));
        else if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || (u >= 0x0610 && u <= 0x061A) || u == 0x0640
                 || u == 0x200C)
            continue; // harakat, Quranic marks, tatweel, non-joiner
        else
            out.append(c);
    }
    return out;
}

} // namespace PersianText
