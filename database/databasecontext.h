#pragma once

#include "database/botsupport.h"
#include "database/workerreads.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class WalCheckpointer;

// The parts of the local database: each owns one concern and its state, works on the shared
// context and is held by the face `Database`, which is what QML and the other libraries see.
// A part never includes the face's header nor reaches another part through it; a neighbour it
// uses is handed to its constructor.
namespace Db {

// What every part shares: the one main connection (empty while closed), the file's path, the
// state the bot-side queries keep beside the connection (statement caches, the settings kept
// between messages, the message's transaction, the clock and the draws), the log's
// checkpointer and the worker reads of the file.
class Context
{
public:
    QSqlDatabase connection;
    QString databasePath;
    BotSideState bot;
    // Made by the face at the first opening; null before.
    WalCheckpointer *checkpointer = nullptr;
    // The worker reads on connections of their own to the file, stopped before it is closed
    // or replaced.
    FileReads fileReads;
    // The run before this one did not end cleanly (killed, crashed, power cut): its log may
    // have been cut short, and the start runs the full integrity audit.
    bool lastEndUnclean = false;

    // Milliseconds of the bot side's clock (the system clock unless a test sets one).
    qint64 nowMs() const;
    // Whether the table of the main connection has the column.
    bool columnExists(const QString &table, const QString &column) const;
    // The table's column names in their order; empty for a table that does not exist.
    QStringList columnNames(const QString &table) const;
};

// One concern of the database on the shared context. Failures are told through errorOccurred
// with a Persian text, beside a false/-1/0/empty answer; the face relays them as its own.
class Part : public QObject
{
    Q_OBJECT

public:
    explicit Part(Context &context) : m_context(context), m_db(context.connection) {}

signals:
    void errorOccurred(const QString &message);

protected:
    BotSideState &botState() const { return m_context.bot; }
    qint64 botNowMs() const { return m_context.nowMs(); }
    qint64 botNow() const { return botNowMs() / 1000; }

    Context &m_context;
    // The context's connection: a reopened or replaced file is seen at once.
    QSqlDatabase &m_db;
};

// name as an SQL identifier: inner double quotes doubled, the whole in double quotes.
QString quoteIdentifier(const QString &name);

} // namespace Db
