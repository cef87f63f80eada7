// The operator's side of a few campaigns in a process of its own, wired as the program wires
// it (the account registry attached, so every run goes over one lane per account), for the
// test that kills it at chosen points and starts it again.
//   campaign_lanes_child <file> <key file> <campaign id,...> [delivered=<queue id,...>]
//                        [not_delivered=<queue id,...>]
// The Bot API address comes from KORVANE_BOTAPI_BASE_URL. After the start-up recovery it
// records the operator's findings on uncertain rows, then takes the campaigns in order: starts
// an approved one, starts a scheduled one now, resumes a paused one, follows one the scheduler
// began, and waits until its run ends. It prints "outcome <campaign> <settled rows> <rows>" whenever a row of the
// running campaign gets its outcome, "campaign <id> <status>" when a campaign is left, and "finished" once none is
// left; then it exits.
#include "accounts/accountmanager.h"
#include "campaigns/campaignmanager.h"
#include "database/database.h"
#include "platform/dataprotection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <cstdio>
#include <functional>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QList<qint64> idList(const QString &text)
{
    QList<qint64> ids;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.append(part.toLongLong());
    return ids;
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec() && query.next() ? query.value(0) : QVariant();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    Platform::UserKeyDataProtection protection(args.at(2));
    Platform::DataProtection::setInstance(&protection);
    Database database;
    if (!database.initStorage(args.at(1)))
        return 3;
    const QSqlDatabase db = database.sqlDatabase();
    AccountManager accounts(&database, db);
    if (!accounts.ensureAccountSchema())
        return 4;
    CampaignManager manager(db);
    manager.setAccountManager(&accounts);
    // The start-up recovery settles what a killed run left in flight.
    if (!manager.initialize())
        return 5;
    // The bot clients, which the program's start-up loads a moment later.
    for (const QJsonValue &account : accounts.accounts()) {
        if (account.toObject().value(QStringLiteral("provider_type")).toString() == QLatin1String("rubika_bot_api"))
            accounts.apiForAccount(account.toObject().value(QStringLiteral("id")).toInteger());
    }
    for (const QString &arg : args.mid(4)) {
        const bool delivered = arg.startsWith(QLatin1String("delivered="));
        for (const qint64 row : idList(arg.section(QLatin1Char('='), 1)))
            manager.resolveDeliveryIssue(row, delivered ? QStringLiteral("delivered")
                                                        : QStringLiteral("confirm_not_delivered"));
    }

    const QList<qint64> campaigns = idList(args.at(3));
    int at = 0;
    qint64 current = 0;
    // Set once the current campaign's run is seen running: the texts a start sets on its way
    // also announce a state without a run.
    bool sawRunning = false;
    bool starting = false;
    QString lastOutcome;
    const auto statusOf = [&](qint64 id) {
        return scalar(db, QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {id}).toString();
    };
    std::function<void()> next = [&] {
        while (at < campaigns.size()) {
            current = campaigns.at(at++);
            sawRunning = false;
            const QString status = statusOf(current);
            bool runs = false;
            starting = true;
            if (status == QLatin1String("approved"))
                runs = manager.startCampaign(current, 1000);
            else if (status == QLatin1String("scheduled"))
                runs = manager.startScheduledCampaignNow(current);
            else if (status == QLatin1String("paused"))
                runs = manager.resumeCampaign(current);
            else if (status == QLatin1String("running"))
                runs = true; // the scheduler's pass of the start-up began it (its time had come)
            starting = false;
            if (runs && manager.running()) {
                sawRunning = true;
                return;
            }
            say(QStringLiteral("campaign %1 %2").arg(current).arg(statusOf(current)));
        }
        current = 0;
        say(QStringLiteral("finished"));
        app.quit();
    };
    QObject::connect(&manager, &CampaignManager::dataChanged, &app, [&] {
        if (current < 1)
            return;
        const QString line =
            QStringLiteral("outcome %1 %2 %3")
                .arg(current)
                .arg(scalar(db,
                            QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status NOT "
                                           "IN ('pending','retry','sending','leased')"),
                            {current})
                         .toLongLong())
                .arg(scalar(db, QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {current})
                         .toLongLong());
        if (line != lastOutcome)
            say(lastOutcome = line);
    });
    QObject::connect(&manager, &CampaignManager::stateChanged, &app, [&] {
        if (starting)
            return;
        if (manager.running())
            sawRunning = true;
        else if (current > 0 && sawRunning) {
            say(QStringLiteral("campaign %1 %2").arg(current).arg(statusOf(current)));
            QMetaObject::invokeMethod(&app, next, Qt::QueuedConnection);
            current = 0;
        }
    });
    QMetaObject::invokeMethod(&app, next, Qt::QueuedConnection);
    return app.exec();
}
