#pragma once

#include "campaignrig.h"

#include <QJsonArray>
#include <QString>

// What the campaign page's wizard, report and dialog tests ask of the test itself: sending
// accounts and delivery histories made by the program's own code, files in the test's folder,
// and reads of the database file for what the page does not show.
class CampaignWizardSupport : public CampaignTestSupport
{
    Q_OBJECT

public:
    using CampaignTestSupport::CampaignTestSupport;

    // Campaigns sent over two bots and a personal account, oldest first, written by the send
    // queue's own transactions: every one but the newest has finished with sent, failed and
    // uncertain rows; the newest is left running. Their ids, oldest first (empty on failure).
    Q_INVOKABLE QJsonArray makeDeliveryHistory(int campaigns, int recipients);
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
    Q_INVOKABLE QString pathOf(const QString &name) const;
    Q_INVOKABLE QString fileText(const QString &path) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
};

// Prepares each test engine like the start-up does, with the real campaign manager and account
// registry on a real database file; the manager asks the registry for its accounts.
class CampaignWizardSetup : public CampaignRig
{
    Q_OBJECT

protected:
    void setUp() override;
};
