// Runs the campaign manager in a process of its own, for the tests that end it mid-transaction.
//   campaign_child <file> initialize     the start-up initialisation (schema and recovery)
//   campaign_child <file> delete <id>    the permanent deletion of one campaign
//   campaign_child <file> approve <id>   the approval on its worker, which prints "halfway"
//                                        and waits, once half the queue's rows are written
// Before the transaction commits it prints "committing" and waits until it is killed, so the
// parent ends it with the transaction's changes written but not committed. A run whose
// operation never reaches a commit prints "finished <answer>".
#include "base/clock.h"
#include "campaigns/campaignapprovalworker.h"
#include "campaigns/campaignmanager.h"
#include "childconnection.h"
#include "database/statementrows.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <cstdio>
#include <iostream>
#include <sqlite3.h>
#include <string>

namespace {

// Says where it stopped and waits until the parent kills it.
void holdUntilKilled(const char *where)
{
    std::printf("%s\n", where);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

int stopAtCommit(void *)
{
    holdUntilKilled("committing");
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QSqlDatabase db = openChildConnection(args.at(1));
    if (!db.isOpen())
        return 3;
    CampaignManager manager(db);
    sqlite3_commit_hook(sqliteHandleOf(db), &stopAtCommit, nullptr);
    QString answer;
    if (args.at(2) == QLatin1String("initialize"))
        answer = manager.initialize() ? QStringLiteral("true") : QStringLiteral("false");
    else if (args.at(2) == QLatin1String("delete"))
        answer = manager.deleteCampaign(args.value(3).toLongLong()).value(QStringLiteral("error")).toString();
    else if (args.at(2) == QLatin1String("approve")) {
        // The worker's own connection carries no commit hook: its batches of kept phones
        // commit, and the freeze is held half-way instead.
        CampaignApprovalWorker worker;
        worker.setStepObserver([](CampaignFreeze::Stage stage, qint64 done, qint64 total) {
            if (stage == CampaignFreeze::Stage::Writing && done * 2 >= total)
                holdUntilKilled("halfway");
        });
        QObject::connect(&worker, &CampaignApprovalWorker::finished, &app,
                         [&answer, &app](qint64, const CampaignFreeze::Outcome &outcome) {
                             answer = outcome.approved ? QStringLiteral("approved") : QStringLiteral("refused");
                             app.quit();
                         });
        if (worker.start(args.at(1), args.value(3).toLongLong(), -1, Clock::system()))
            app.exec();
    }
    std::printf("finished %s\n", qPrintable(answer));
    std::fflush(stdout);
    return 0;
}
