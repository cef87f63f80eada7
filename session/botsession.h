#pragma once

#include "botapi/botengine.h"
#include "botapi/ririrovez.h"
#include "members/memberlistmodel.h"
#include "moderation/commandhandler.h"

#include <QObject>

class Clock;
class Database;

// The bot of the bot pages: its Bot API client, the update engine, the command handler and
// the member list, made and wired together once. Every update the engine hands over goes to
// the handler, and the handler's answer goes back to the engine as the acknowledgement of that
// delivery; when the engine drops its pending deliveries, the handler drops the force-join
// checks waiting on them. The window only watches (logs, figures, captured chat ids).
class BotSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RiriroVez *api READ api CONSTANT)
    Q_PROPERTY(BotEngine *engine READ engine CONSTANT)
    Q_PROPERTY(CommandHandler *handler READ handler CONSTANT)
    Q_PROPERTY(MemberListModel *memberModel READ memberModel CONSTANT)

public:
    // The session on the database; `shop` (the shop service, may be null) serves the private
    // chats, and `clock` (null: the system clock) is the handler's and the member list's time.
    explicit BotSession(Database *database, QObject *shop = nullptr, const Clock *clock = nullptr,
                        QObject *parent = nullptr);
    ~BotSession() override;

    RiriroVez *api() const { return m_api; }
    BotEngine *engine() const { return m_engine; }
    CommandHandler *handler() const { return m_handler; }
    MemberListModel *memberModel() const { return m_memberModel; }

private:
    RiriroVez *m_api;
    BotEngine *m_engine;
    CommandHandler *m_handler;
    MemberListModel *m_memberModel;
};
