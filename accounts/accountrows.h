#pragma once

#include "accountscontext.h"
#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

class AccountSelection;
class AccountStore;
class BotClients;
class RiriroVez;

// The account rows as the operator manages them: the list, saving a bot or a personal
// account, deleting one (a live personal session is stopped first and the row goes once the
// stop is confirmed), the Bot API clients of the bots and their verification, and the two
// selections. Changes are announced through the context; the selections and the verification
// through the signals below, which the registry relays as its own.
class AccountRows : public QObject
{
    Q_OBJECT

public:
    AccountRows(AccountsContext &context, AccountStore &store, AccountSelection &selection, BotClients &clients)
        : m_context(context), m_store(store), m_selection(selection), m_clients(clients)
    {
    }

    // The session file of a personal account as the bridge keeps it.
    static QString sessionFileFor(qint64 id);

    // Accounts stored; 0 when they cannot be counted.
    int count() const;
    // The rows as the accounts page lists them.
    Result<QJsonArray> entries() const;
    // The rows with what the send side decides on (AccountStore::sendingEntries).
    Result<QJsonArray> sendingEntries() const;

    // The client of a bot account, made on first use; null for a personal account, an unknown
    // id or a token that cannot be read.
    RiriroVez *botClientFor(qint64 id);
    QObject *apiFor(qint64 id);
    // Makes the clients of every stored bot.
    void loadBotClients();

    QJsonObject saveBot(qint64 id, const QString &name, const QString &token);
    QJsonObject saveUser(const QString &name, const QString &phone);
    bool remove(qint64 id);
    bool verifyBot(qint64 id);

    bool selectPersonal(qint64 id);
    bool selectCampaign(qint64 id);

    // Deletions that wait for a personal account's stop.
    bool isMarkedForDeletion(qint64 id) const { return m_deleteAfterStop.contains(id); }
    bool clearDeletionMark(qint64 id) { return m_deleteAfterStop.remove(id); }
    bool completeDeletionAfterStop(qint64 id);

signals:
    void verificationFinished(qlonglong id, bool success, const QString &message);
    void selectedCampaignAccountChanged();
    void selectedPersonalAccountChanged();

private:
    Result<QJsonArray> readEntries(bool sendingOnly) const;
    // Row deletion and what follows it: session file, bot client, the two selections.
    bool deleteNow(qint64 id, bool personal);
    void onVerificationAnswer(qint64 id, const QJsonObject &answer);
    bool campaignEngineRunning() const;

    AccountsContext &m_context;
    AccountStore &m_store;
    AccountSelection &m_selection;
    BotClients &m_clients;
    QSet<qint64> m_deleteAfterStop;
};
