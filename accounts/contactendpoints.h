#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class AccountStore;

// Where an account reaches a campaign contact (contact_endpoints): one active chat id per
// contact and account, older ones kept inactive for the history.
class ContactEndpoints
{
public:
    explicit ContactEndpoints(AccountStore *store) : m_store(store) {}

    // {id, account_id, account_name, remote_chat_id, status} of the contact, by account name.
    QJsonArray list(qint64 contactId) const { return read(contactId).value(); }
    // The same list, or the reason it could not be read; none for an id below 1.
    Result<QJsonArray> read(qint64 contactId) const;
    // How many active endpoints all contacts have together.
    Result<qint64> activeCount() const;
    // Makes the chat id the contact's one active endpoint on the (bot) account.
    QJsonObject set(qint64 contactId, qint64 accountId, const QString &remoteChatId);
    // True only when exactly one row went.
    bool remove(qint64 endpointId);

private:
    AccountStore *m_store;
};
