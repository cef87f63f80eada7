#include "campaignphone.h"

#include <QChar>
#include <QList>

namespace CampaignPhone {

QString normalizeCampaignPhone(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    QString digits;
    for (const char32_t code : trimmed.toUcs4()) {
        const int value = QChar::digitValue(code);
        if (value >= 0 && value <= 9)
            digits.append(QChar(u'0' + value));
    }
    if (digits.isEmpty())
        return {};
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    if (digits.isEmpty())
        return {};
    const QString plus = QStringLiteral("+");
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1String("00")))
        return plus + digits;
    if (digits.startsWith(QLatin1String("98")))
        return plus + digits;
    if (digits.startsWith(QLatin1Char('0')))
        return QStringLiteral("+98") + digits.mid(1);
    if (digits.startsWith(QLatin1Char('9')) && digits.size() >= 10)
        return QStringLiteral("+98") + digits;
    return {};
}

QString phoneMatchKey(const QString &phone)
{
    const QString canonical = normalizeCampaignPhone(phone);
    if (canonical.isEmpty())
        return {};
    const QString digits = canonical.mid(1);
    return digits.size() >= 10 ? digits.right(10) : digits;
}

} // namespace CampaignPhone
