/*
 * Turns written phone numbers into their E.164 form and into a shorter key for matching.
 */
#include "campaignphone.h"

#include "phones/phonenumber.h"

namespace CampaignPhone {

QString normalizeCampaignPhone(const QString &phone)
{
    return Phones::e164(phone);
}

QString normalizeCampaignPhone(QStringView phone)
{
    return Phones::e164(phone);
}

QString phoneMatchKey(const QString &phone)
{
    const QString canonical = normalizeCampaignPhone(phone);
    if (canonical.isEmpty())
        return {};
    // Drops the plus sign, so +989120000000 gives 989120000000 and then the key 9120000000.
    const QStringView digits = QStringView(canonical).mid(1);
    return (digits.size() >= 10 ? digits.right(10) : digits).toString();
}

} // namespace CampaignPhone
