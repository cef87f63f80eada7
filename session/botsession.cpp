/*
 * Builds the bot's four objects, hands them the shared client, database and clock, then joins
 * engine and handler by signals in both directions.
 */
#include "botsession.h"

BotSession::BotSession(Database *database, QObject *shop, const Clock *clock, QObject *parent)
    : QObject(parent), m_api(new RiriroVez(this)), m_engine(new BotEngine(this)), m_handler(new CommandHandler(this)),
      m_memberModel(new MemberListModel(this))
{
    m_engine->setApi(m_api);
    m_engine->setDb(database);
    // A null clock is not passed on, so both keep the one they start with.
    if (clock) {
        m_handler->setClock(clock);
        m_memberModel->setClock(clock);
    }
    m_handler->setApi(m_api);
    m_handler->setDb(database);
    m_handler->setShop(shop);
    m_memberModel->setDatabase(database);

    connect(m_engine, &BotEngine::newUpdate, m_handler, &CommandHandler::onNewUpdate);
    connect(m_handler, &CommandHandler::updateProcessingFinished, m_engine, &BotEngine::acknowledgeMessage);
    connect(m_engine, &BotEngine::processingInvalidated, m_handler, &CommandHandler::cancelPendingForceJoinChecks);
}

// The handler goes before the engine it answers and the client both use.
BotSession::~BotSession()
{
    // Deleting here fixes the order, which QObject's own child cleanup does not promise; each
    // deleted child leaves its parent's list, so none is deleted twice.
    delete m_handler;
    m_handler = nullptr;
    delete m_memberModel;
    m_memberModel = nullptr;
    delete m_engine;
    m_engine = nullptr;
    delete m_api;
    m_api = nullptr;
}
