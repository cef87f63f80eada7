#pragma once

#include "campaignrig.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QString>
#include <atomic>
#include <memory>

class WriteLockHolder;

// What the campaign page's wizard, report and dialog tests ask of the test itself: sending
// accounts and delivery histories made by the program's own code, files in the test's folder,
// and reads of the database file for what the page does not show.
class CampaignWizardSupport : public CampaignTestSupport
{
    Q_OBJECT

public:
    using CampaignTestSupport::CampaignTestSupport;
    ~CampaignWizardSupport() override;

    // Campaigns sent over two bots and a personal account, oldest first, written by the send
    // queue's own transactions: every one but the newest has finished with sent, failed and
    // uncertain rows; the newest is left running. Their ids, oldest first (empty on failure).
    Q_INVOKABLE QJsonArray makeDeliveryHistory(int campaigns, int recipients);
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const;
    Q_INVOKABLE QString pathOf(const QString &name) const;
    Q_INVOKABLE QString fileText(const QString &path) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;

    // Holds the manager's next approval on its worker once half its queue rows are written,
    // until releaseApproval(); approvalHeld() says whether it is held there now.
    Q_INVOKABLE void holdApprovalHalfWay();
    Q_INVOKABLE bool approvalHeld() const;
    Q_INVOKABLE void releaseApproval();

    // Has another process take the database's write lock, as a worker's one-transaction work
    // holds it, until releaseWriteLock(); false when it did not get it.
    Q_INVOKABLE bool holdWriteLockElsewhere();
    Q_INVOKABLE void releaseWriteLock();

private:
    struct Hold
    {
        QSemaphore go;
        std::atomic<bool> held{false};
        std::atomic<bool> fired{false};
    };
    // Shared with the worker's observer, which may outlive this object.
    std::shared_ptr<Hold> m_hold = std::make_shared<Hold>();
    std::unique_ptr<WriteLockHolder> m_writeLock;
};

// Prepares each test engine like the start-up does, with the real campaign manager and account
// registry on a real database file; the manager asks the registry for its accounts.
class CampaignWizardSetup : public CampaignRig
{
    Q_OBJECT

protected:
    void setUp() override;
};
