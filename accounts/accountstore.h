#pragma once

#include "database/keptstatements.h"
#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class Clock;

// The rows of communication_accounts and what goes with them: the default policy row, the
// event journal, and the explicit clean-up of an account's personal rows on deletion.
// Credentials are passed in and out only in their protected form.
class AccountStore
{
public:
    static constexpr const char *kBotProvider = "rubika_bot_api";
    static constexpr const char *kUserProvider = "rubika_user_account";

    struct Row
    {
        qint64 id = 0;
        QString name;
        QString providerType;
        QString status;
        QString encryptedCredentials;
        bool isBot() const { return providerType == QLatin1String(kBotProvider); }
        bool isUser() const { return providerType == QLatin1String(kUserProvider); }
    };

    // What the account list adds to each stored row.
    struct EntryContext
    {
        qint64 selectedCampaign = 0;
        qint64 selectedPersonal = 0;
        std::function<bool(qint64)> apiLoaded;
        std::function<qint64(qint64)> connectionGeneration;
    };

    explicit AccountStore(const Clock *clock) : m_clock(clock) {}

    void setDatabase(QSqlDatabase db)
    {
        m_kept.clear();
        m_db = std::move(db);
    }
    QSqlDatabase database() const { return m_db; }
    bool isOpen() const { return m_db.isValid() && m_db.isOpen(); }
    void setClock(const Clock *clock) { m_clock = clock; }

    // Every account joined with its policy (defaults without a row), newest id first, with no
    // credentials in it.
    Result<QJsonArray> entries(const EntryContext &context) const { return entries(context, false); }
    // The same rows with only what the send side decides on: id, provider_type, status,
    // transport_state, desired_state, policy_enabled and api_loaded (a running campaign reads
    // them at every tick), read by a statement of their own.
    Result<QJsonArray> sendingEntries(const EntryContext &context) const { return entries(context, true); }
    Result<int> count() const;
    // The row of an id; an id that names no row answers a row with id 0.
    Result<Row> row(qint64 id) const;
    Result<QList<Row>> rowsOfProvider(const QString &providerType) const;
    // Personal accounts that connect by themselves, ascending ids.
    Result<QList<qint64>> autoConnectUserIds() const;
    // The highest id of a personal account, 0 when there is none.
    Result<qint64> newestUserAccount() const;
    // Contact endpoints and campaign queue rows that name the account.
    Result<qint64> usageCount(qint64 id) const;
    // Queue rows of running or paused campaigns that another account sends.
    Result<qint64> activeQueueRowsOfOtherAccounts(qint64 id) const;

    // New account with its default policy row and the journal event, in one transaction.
    Result<qint64> insertAccount(const QString &providerType, const QString &name, const QString &protectedCredentials,
                                 const QString &eventType);
    // Renames a bot account and, when protectedToken is not empty, replaces its token; adds a
    // missing policy row and the journal event, in one transaction.
    Result<bool> updateBotAccount(qint64 id, const QString &name, const QString &protectedToken);
    // Removes the account with its policy and personal rows, in one transaction.
    Result<bool> deleteAccount(qint64 id);

    bool setVerification(qint64 id, const QString &status, const QString &lastError, bool stampVerified);
    // One journal row (inside the caller's transaction when one is open); false when it could
    // not be written, with the reason in lastError().
    bool recordEvent(qint64 accountId, const QString &type, const QString &detail);
    QString lastError() const { return m_lastError; }

    QString nowIso() const;

private:
    Result<QJsonArray> entries(const EntryContext &context, bool sendingOnly) const;
    // The count, or 0 when one of the tables does not exist.
    Result<qint64> countWhereTablesExist(const QStringList &tables, const QString &sql,
                                         const QVariantList &values) const;

    QSqlDatabase m_db;
    const Clock *m_clock;
    QString m_lastError;
    // The list of entries is read at every tick of a running campaign: kept prepared.
    mutable KeptStatements m_kept;
};
