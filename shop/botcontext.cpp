#include "botcontext.h"

namespace Shop {

QJsonObject makeKeypadButton(const QString &label, const QString &id)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Simple")},
                       {QStringLiteral("button_text"), label},
                       {QStringLiteral("id"), id}};
}

QJsonObject makeKeypadRow(const QJsonArray &buttons)
{
    return QJsonObject{{QStringLiteral("buttons"), buttons}};
}

bool parseDecimal(const QString &text, qint64 *value)
{
    // ASCII digits with an optional minus, as the ids are written; nothing else (no sign +,
    // no spaces, no other digits).
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() <= start || text.size() - start > 18)
        return false;
    qint64 number = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        number = number * 10 + (c.unicode() - u'0');
    }
    *value = start ? -number : number;
    return true;
}

} // namespace Shop
