#pragma once

#include <QString>
#include <QStringView>

// Phone texts of the campaign contacts, pure functions safe on any thread.
namespace CampaignPhone {
// The stored form of a typed phone: white space, dashes and brackets dropped, Persian and
// Arabic-Indic digits made ASCII, Iranian national forms rewritten to +98. Any other character
// stays, so that the contact book's pattern refuses it instead of cleaning it silently.
QString normalizePhoneLoose(const QString &phone);
// A stored phone: an optional "+", then 8 to 15 digits, the first not 0.
bool isStorablePhone(const QString &phone);
// The canonical form for comparing two phones and for recipient identity: "+" and the digits
// (decimal digits of any script become ASCII), Iranian national forms rewritten to +98; empty
// for anything it cannot place.
QString normalizeCampaignPhone(const QString &phone);
QString normalizeCampaignPhone(QStringView phone);
// The last ten digits of the canonical form (all of them when fewer), empty when there is none.
QString phoneMatchKey(const QString &phone);
} // namespace CampaignPhone
