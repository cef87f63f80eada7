#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class RiriroVez;

// One Bot API client per bot account, made when first asked for and owned by the registry.
// A client keeps its object when the account's token changes, so holders of the pointer (the
// campaign manager) follow the new token.
class BotClients
{
public:
    explicit BotClients(QObject *owner) : m_owner(owner) {}
    ~BotClients() { clear(); }

    RiriroVez *find(qint64 id) const;
    // The account's client with the token, made or re-tokened as needed; null for an empty token.
    RiriroVez *ensure(qint64 id, const QString &token);
    void remove(qint64 id);
    void clear();
    bool contains(qint64 id) const { return find(id) != nullptr; }

private:
    QObject *m_owner;
    QHash<qint64, QPointer<RiriroVez>> m_clients;
};
