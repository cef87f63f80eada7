// Helper program of the database tests.
//   lock <file>                  holds BEGIN IMMEDIATE on file until its standard input closes
//   restore <backup> <crashAt> <after> <failAt>
//                                opens "nodrel.db" as the program does and restores backup,
//                                ending the process at file operation crashAt (before it, or
//                                after it when after is 1) and failing operation failAt;
//                                prints the file operations it made, one per line
#include "faultydatabasefiles.h"

#include "database/database.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int holdLock(const QString &path)
{
    int result = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            std::printf("failed %s\n", qPrintable(db.lastError().text() + query.lastError().text()));
            std::fflush(stdout);
            return 1;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        query.exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    return result;
}

int restore(const QStringList &args)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    Database database;
    if (!database.initStorage(QStringLiteral("nodrel.db"))) {
        std::printf("init failed\n");
        return 2;
    }
    FaultyDatabaseFiles files;
    files.crashAt = args.value(0).toInt();
    files.crashAfter = args.value(1) == QLatin1String("1");
    files.failAt = args.value(2).toInt();
    // Every operation is printed as it starts, so a parent sees how far a stopped run got.
    DatabaseFiles::setInstance(&files);
    QObject::connect(&database, &Database::errorOccurred, [](const QString &message) {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
    });
    const bool ok = database.restoreDatabase(args.value(3));
    DatabaseFiles::setInstance(nullptr);
    for (const QString &operation : std::as_const(files.operations))
        std::printf("%s\n", qPrintable(operation));
    std::printf("%s\n", ok ? "restored" : "refused");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("lock"))
        return holdLock(args.value(1));
    if (args.value(0) == QLatin1String("restore"))
        return restore({args.value(2), args.value(3), args.value(4), args.value(1)});
    std::fprintf(stderr, "usage: korvane_dbhelper lock FILE | restore BACKUP CRASHAT AFTER FAILAT\n");
    return 64;
}
