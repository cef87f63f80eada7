// Drains one campaign's queue with the sequential pump in a process of its own, for the test
// that starts it again after each run that stopped (the drop test).
//   campaign_drain_child <file> <campaign id> <bot account id> <bot token>
// The Bot API address comes from KORVANE_BOTAPI_BASE_URL. It starts an approved campaign or
// resumes a paused one (as the operator would after a restart), prints "finished <status>"
// once the run stops and exits; a run that cannot go on prints the refusal the same way.
#include "botapi/ririrovez.h"
#include "campaigns/campaignmanager.h"
#include "childconnection.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

namespace {

void finish(const QString &status)
{
    std::printf("finished %s\n", qPrintable(status));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    QSqlDatabase db = openChildConnection(args.at(1));
    if (!db.isOpen())
        return 3;
    const qlonglong campaign = args.at(2).toLongLong();
    CampaignManager manager(db);
    // The start-up recovery settles what a killed run left in flight.
    if (!manager.initialize())
        return 4;
    RiriroVez client;
    client.setBotToken(args.at(4));
    manager.setAccountContext(args.at(3).toLongLong());
    manager.setApi(&client);
    QSqlQuery row(db);
    row.exec(QStringLiteral("SELECT status FROM campaigns WHERE id=%1").arg(campaign));
    const QString status = row.next() ? row.value(0).toString() : QString();
    row.finish();
    const bool runs =
        status == QLatin1String("approved") ? manager.startCampaign(campaign, 1000) : manager.resumeCampaign(campaign);
    if (!runs) {
        finish(manager.status());
        return 0;
    }
    QObject::connect(&manager, &CampaignManager::stateChanged, &app, [&] {
        if (!manager.running()) {
            finish(manager.status());
            app.quit();
        }
    });
    return app.exec();
}
