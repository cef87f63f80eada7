/*
 * Opens the fixture, then links its manager to its accounts and appends the bots' ids.
 */
#include "campaignbench.h"

bool openCampaignBench(CampaignFixture &f, QList<qint64> *bots, int botCount)
{
    // A failed open leaves the bots list untouched.
    if (!f.open())
        return false;
    f.manager->setAccountManager(f.accounts.get());
    for (int i = 0; i < botCount; ++i)
        *bots << f.addReadyBot(QStringLiteral("Bot%1").arg(i));
    return true;
}
