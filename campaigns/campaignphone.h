#pragma once

#include <QString>
#include <QStringView>

// Phone texts of the campaign contacts, over the one reading of a written number that the whole
// program shares (phones/phonenumber.h). Pure functions, safe on any thread.
namespace CampaignPhone {
// The form a phone is stored, compared and identified by (the recipient key "phone:" and it):
// E.164, "+98…" for Iranian numbers; empty for a text that gives no valid number. Callers that
// must say why read the number through Phones::read.
QString normalizeCampaignPhone(const QString &phone);
QString normalizeCampaignPhone(QStringView phone);
// The last ten digits of the canonical form (all of them when fewer), empty when there is none:
// numbers compared whatever their country prefix.
QString phoneMatchKey(const QString &phone);
} // namespace CampaignPhone
