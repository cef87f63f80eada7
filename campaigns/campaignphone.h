#pragma once

#include <QString>

// Phone texts of the campaign contacts, pure functions safe on any thread.
namespace CampaignPhone {
// The canonical form for comparing two phones and for recipient identity: "+" and the digits
// (decimal digits of any script become ASCII), Iranian national forms rewritten to +98; empty
// for anything it cannot place.
QString normalizeCampaignPhone(const QString &phone);
// The last ten digits of the canonical form (all of them when fewer), empty when there is none.
QString phoneMatchKey(const QString &phone);
} // namespace CampaignPhone
