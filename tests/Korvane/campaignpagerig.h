#pragma once

#include "campaignrig.h"

#include <QString>
#include <QVariant>

// What the campaign page's QML cases ask of the test: accounts, contacts and endpoints written
// the way the registry and the imports leave them, files in the test's folder and a look at
// stored rows.
class CampaignPageSupport : public CampaignTestSupport
{
    Q_OBJECT

public:
    using CampaignTestSupport::CampaignTestSupport;

    Q_INVOKABLE qlonglong addContact(const QString &name, const QString &phone, const QString &chatId,
                                     const QString &segment, const QString &sourceKey);
    Q_INVOKABLE bool addEndpoint(qlonglong contactId, qlonglong accountId, const QString &chatId);
    // A contact of a personal account's synced contact book, as the last sync cached it.
    Q_INVOKABLE bool addCachedContact(qlonglong accountId, const QString &guid, const QString &name,
                                      const QString &phone);
    // Empties the campaign and contact tables between cases.
    Q_INVOKABLE void clearCampaignData();
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
};

// Prepares each engine like the start-up does: the real campaign manager and account registry
// wired both ways on a real database file, the calendar service and the theme controller.
class CampaignPageSetup : public CampaignRig
{
    Q_OBJECT

protected:
    void setUp() override;
};
