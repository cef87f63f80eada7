#pragma once

#include "campaigns/campaignfixture.h"

#include <QList>

// The world the campaign benchmarks measure in: the fixture's database opened, the campaign
// manager reaching the account registry, and `botCount` verified bot accounts ready to send,
// named Bot0, Bot1, ... Their ids go to `bots` in that order. False where the file does not open.
bool openCampaignBench(CampaignFixture &f, QList<qint64> *bots, int botCount = 5);
