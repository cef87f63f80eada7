// Runs the campaign manager in a process of its own, for the tests that end it mid-transaction.
//   campaign_child <file> initialize     the start-up initialisation (schema and recovery)
//   campaign_child <file> delete <id>    the permanent deletion of one campaign
// Before the transaction commits it prints "committing" and waits until it is killed, so the
// parent ends it with the transaction's changes written but not committed. A run whose
// operation never reaches a commit prints "finished <answer>".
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

int stopAtCommit(void *)
{
    std::printf("committing\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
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
    std::printf("finished %s\n", qPrintable(answer));
    std::fflush(stdout);
    return 0;
}
