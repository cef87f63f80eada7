// The window's thread while the contact book's worker selects a whole book (1,000,000 contacts
// unless the first argument says otherwise) for a campaign in one transaction: once alone, the
// baseline of the same run, and once with the window's own writers running as they do in the
// program: the bot engine polling a Bot API server that has a new group message every 20 ms,
// each handled through the moderation pipeline (which writes its claim), and the bridge's event
// lines of a personal account's incoming messages every 20 ms. Prints the worker's time, the
// longest event-loop gap with its split, what the writers stored while the worker ran and after
// it, and the longest wait of a line from its arrival to its storing.
#include "../eventloopgap.h"
#include "accounts/accountmanager.h"
#include "accounts/personalbridge.h"
#include "base/clock.h"
#include "botapi/botengine.h"
#include "botapi/ririrovez.h"
#include "campaignbench.h"
#include "campaigns/campaignmanager.h"
#include "moderation/commandhandler.h"
#include "session/botsession.h"
#include "support/botapi/fakebotapiserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTimer>
#include <cstdio>

namespace {

const QString kToken = QStringLiteral("bench-writers-token-0123456789abcdef");
const QString kGroup = QStringLiteral("g0benchgroup");

// Every contact has its own chat id and, but every tenth, an active endpoint on one of the bots.
bool seed(CampaignFixture &f, const QList<qint64> &bots, int contacts)
{
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) ").arg(contacts);
    if (!f.exec(QStringLiteral("BEGIN")))
        return false;
    bool ok = f.exec(numbers +
                     QStringLiteral("INSERT INTO campaign_contacts(id,name,phone,chat_id,segment,suppressed,created_at,"
                                    "updated_at) SELECT i,'مخاطب '||i,'+98912'||substr('0000000'||i,-7),'u0c'||i,"
                                    "'all',0,'2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z' FROM n"));
    ok = ok &&
         f.exec(numbers + QStringLiteral(
                              "INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) "
                              "SELECT i,CASE i%5 WHEN 0 THEN ? WHEN 1 THEN ? WHEN 2 THEN ? WHEN 3 THEN ? ELSE ? END,"
                              "'u0e'||i,'active' FROM n WHERE i%10<>0"),
                {bots.at(0), bots.at(1), bots.at(2), bots.at(3), bots.at(4)});
    if (!ok) {
        f.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return f.exec(QStringLiteral("COMMIT")) && f.exec(QStringLiteral("ANALYZE"));
}

QByteArray messageLine(qint64 account, int n, qint64 timestamp)
{
    const QJsonObject event{{QStringLiteral("event"), QStringLiteral("message")},
                            {QStringLiteral("accountId"), account},
                            {QStringLiteral("chatId"), QStringLiteral("u0peer%1").arg(n % 7)},
                            {QStringLiteral("messageId"), QString::number(n)},
                            {QStringLiteral("senderId"), QStringLiteral("u0peer%1").arg(n % 7)},
                            {QStringLiteral("text"), QStringLiteral("پیام %1").arg(n)},
                            {QStringLiteral("messageType"), QStringLiteral("Text")},
                            {QStringLiteral("direction"), QStringLiteral("incoming")},
                            {QStringLiteral("timestamp"), timestamp}};
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

QJsonObject groupMessage(int n)
{
    return QJsonObject{{"type", "NewMessage"},
                       {"chat_id", kGroup},
                       {"new_message", QJsonObject{{"message_id", QString::number(n)},
                                                   {"text", QStringLiteral("سلام %1").arg(n)},
                                                   {"sender_type", "User"},
                                                   {"sender_id", QStringLiteral("u0member%1").arg(n % 11)}}}};
}

// What the writers did in one run.
struct Writers
{
    int botMessages = 0;  // handed to the server
    int botHandled = 0;   // acknowledged as handled
    int botFailed = 0;    // acknowledged as failed (their claim did not go in)
    int lines = 0;        // handed to the reader
    int linesStored = 0;  // signalled as stored
    int storedDuring = 0; // lines and messages stored while the worker ran
    double longestLineWaitMs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? QByteArray(argv[1]).toInt() : 1'000'000;
    CampaignFixture f;
    QList<qint64> bots;
    if (!openCampaignBench(f, &bots))
        return 1;
    CampaignManager &m = *f.manager;
    const qint64 personal = f.addReadyPersonal(QStringLiteral("Personal"));
    if (personal < 1 || !seed(f, bots, contacts))
        return 1;
    std::printf("worker select-all over %d contacts, the window's writers beside it\n", contacts);
    // The program's time scale and its busy time-out on the window's connection, not the scaled
    // ones of the fixture: a write waits for the worker's transaction as it does in the program.
    TimeScale::setFactor(1.0);
    {
        QSqlQuery timeout(f.database->sqlDatabase());
        timeout.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
    }

    FakeBotApiServer server;
    if (!server.start())
        return 1;
    server.installBaseUrlOverride();
    BotSession session(f.database.get());
    session.api()->setBotToken(kToken);
    f.accounts->setBridgeLink(&f.accounts->personalBridge());
    // The engine stores the new token's fingerprint once the typing has paused, as after an
    // operator's edit of the token: done before anything is measured.
    {
        QEventLoop settle;
        QTimer::singleShot(2 * BotEngine::kTokenSettleMs, &settle, &QEventLoop::quit);
        settle.exec();
    }

    QEventLoop loop;
    QJsonObject answer;
    QObject::connect(&m, &CampaignManager::contactWorkFinished, &loop, [&](const QString &, const QJsonObject &result) {
        answer = result;
        loop.quit();
    });

    Writers w;
    bool working = false;
    QHash<QString, qint64> lineSentAt; // message id -> when the line was handed over
    QElapsedTimer clock;
    clock.start();
    QObject::connect(session.handler(), &CommandHandler::updateProcessingFinished, &app,
                     [&](const QString &, const QString &, bool success, const QString &) {
                         if (success) {
                             ++w.botHandled;
                             if (working)
                                 ++w.storedDuring;
                         } else {
                             ++w.botFailed;
                         }
                     });
    QObject::connect(f.accounts.get(), &AccountManager::userAccountEvent, &app,
                     [&](qlonglong, const QString &event, const QJsonObject &object) {
                         if (event != QLatin1String("message"))
                             return;
                         const QString id = object.value(QStringLiteral("messageId")).toVariant().toString();
                         const auto sent = lineSentAt.constFind(id);
                         if (sent == lineSentAt.constEnd())
                             return;
                         ++w.linesStored;
                         if (working)
                             ++w.storedDuring;
                         w.longestLineWaitMs = qMax(w.longestLineWaitMs, double(clock.elapsed() - sent.value()));
                     });
    QTimer feed;
    feed.setInterval(20);
    int next = 1;
    QObject::connect(&feed, &QTimer::timeout, &app, [&] {
        server.addUpdate(groupMessage(next));
        ++w.botMessages;
        lineSentAt.insert(QString::number(next), clock.elapsed());
        f.accounts->personalBridge().receiveBridgeLines({messageLine(personal, next, 1'765'000'000 + next)});
        ++w.lines;
        ++next;
    });

    EventLoopGap gap;
    for (const bool withWriters : {false, true}) {
        const qint64 campaign = f.addDraft(QStringLiteral("سلام {name}"));
        if (withWriters) {
            session.engine()->setPollIntervalMs(500);
            session.engine()->start();
            feed.start();
            // The writers run on their own before the worker starts.
            QEventLoop warm;
            QTimer::singleShot(1000, &warm, &QEventLoop::quit);
            warm.exec();
        }
        QElapsedTimer worker;
        worker.start();
        gap.start();
        working = true;
        if (!m.requestBulkActivateCampaignAudience(campaign).value(QStringLiteral("started")).toBool())
            return 1;
        loop.exec();
        working = false;
        const double longest = gap.stop();
        const double workerMs = double(worker.nsecsElapsed()) / 1e6;
        std::printf("%s: worker %.0f ms, %s (%d rows changed); longest event-loop gap %.1f ms (%s)\n",
                    withWriters ? "with the writers" : "alone (baseline)", workerMs,
                    answer.value(QStringLiteral("ok")).toBool() ? "ok" : "REFUSED",
                    answer.value(QStringLiteral("changed")).toInt(), longest, qPrintable(gap.describeLongest()));
        if (!withWriters)
            continue;
        // What was handed over meanwhile is stored once the lock is free: wait for it.
        feed.stop();
        QElapsedTimer drain;
        drain.start();
        while ((w.botHandled + w.botFailed < w.botMessages || w.linesStored < w.lines) && drain.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("  bot messages %d: %d handled, %d failed; bridge lines %d: %d stored; %d of them stored while "
                    "the worker ran; longest wait of a line for its storing %.0f ms\n",
                    w.botMessages, w.botHandled, w.botFailed, w.lines, w.linesStored, w.storedDuring,
                    w.longestLineWaitMs);
        session.engine()->stop();
    }
    return 0;
}
