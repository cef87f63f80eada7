/*
 * Keeps the clients in a hash of guarded pointers, so one deleted elsewhere reads as null and
 * ensure() puts a new one in its place.
 */
#include "botclients.h"

#include "botapi/ririrovez.h"

RiriroVez *BotClients::find(qint64 id) const
{
    return m_clients.value(id).data();
}

RiriroVez *BotClients::ensure(qint64 id, const QString &token)
{
    if (token.isEmpty()) {
        remove(id);
        return nullptr;
    }
    RiriroVez *client = find(id);
    if (!client) {
        client = new RiriroVez(m_owner);
        m_clients.insert(id, client);
    }
    if (client->botToken() != token)
        client->setBotToken(token);
    return client;
}

void BotClients::remove(qint64 id)
{
    if (RiriroVez *client = m_clients.take(id).data())
        client->deleteLater();
}

void BotClients::clear()
{
    // The hash is emptied before the deletes, so code run by a client's destruction finds no entry
    // here.
    const auto clients = m_clients;
    m_clients.clear();
    for (const QPointer<RiriroVez> &client : clients) {
        if (client)
            delete client.data();
    }
}
