// Helper program of the database tests.
//   lock <file>                  holds BEGIN IMMEDIATE on file until its standard input closes
//   restore <backup> <crashAt> <after> <failAt>
//                                opens "nodrel.db" as the program does and restores backup,
//                                ending the process at file operation crashAt (before it, or
//                                after it when after is 1) and failing operation failAt;
//                                prints the file operations it made, one per line
//   backup <file> <target> <stopAt>
//                                opens file as the program does and backs it up to target,
//                                killed (SIGKILL) at the write of the partial copy that ends
//                                past stopAt bytes, or at its first sync when stopAt is -1;
//                                prints "done" or "failed" when it was not killed
//   burst <file>                 opens file as the program does and records messages one
//                                message's work each, printing "committed N" after every
//                                hundred, until it is killed (or after 100,000)
#include "database/database.h"
#include "faultydatabasefiles.h"
#include "fulldisk.h"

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
    QObject::connect(&database, &Database::errorOccurred,
                     [](const QString &message) { std::fprintf(stderr, "error: %s\n", qPrintable(message)); });
    const bool ok = database.restoreDatabase(args.value(3));
    DatabaseFiles::setInstance(nullptr);
    for (const QString &operation : std::as_const(files.operations))
        std::printf("%s\n", qPrintable(operation));
    std::printf("%s\n", ok ? "restored" : "refused");
    return 0;
}

int burst(const QString &path)
{
    Database database;
    if (!database.initStorage(path)) {
        std::printf("init failed\n");
        return 2;
    }
    for (int i = 0; i < 100000; ++i) {
        QString error;
        if (!database.beginMessageWork(true, &error)) {
            std::printf("failed %s\n", qPrintable(error));
            return 1;
        }
        const bool claimed = database.recordMessage(QStringLiteral("g0burst"), QStringLiteral("u0burst%1").arg(i % 50),
                                                    QStringLiteral("text"), QString::number(i));
        if (!database.endMessageWork(&error) || !claimed) {
            std::printf("failed %s\n", qPrintable(error));
            return 1;
        }
        if ((i + 1) % 100 == 0) {
            std::printf("committed %d\n", i + 1);
            std::fflush(stdout);
        }
        // The checkpointer's wakes and signals are delivered as in the program.
        QCoreApplication::processEvents();
    }
    return 0;
}

int backup(const QString &path, const QString &target, qint64 stopAt)
{
    // The copy is written through the file layer of the connection it is made on, which must
    // be opened after the cut disk is in place; only the copy's writes are cut.
    const FullDisk disk(".partial-", stopAt, FullDisk::Reaction::EndProcess);
    if (!disk.isActive()) {
        std::printf("failed no file layer\n");
        return 1;
    }
    Database database;
    if (!database.initStorage(path)) {
        std::printf("init failed\n");
        return 2;
    }
    const bool done = database.backupDatabase(target);
    std::printf("%s\n", done ? "done" : "failed");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("lock"))
        return holdLock(args.value(1));
    if (args.value(0) == QLatin1String("burst"))
        return burst(args.value(1));
    if (args.value(0) == QLatin1String("backup"))
        return backup(args.value(1), args.value(2), args.value(3).toLongLong());
    if (args.value(0) == QLatin1String("restore"))
        return restore({args.value(2), args.value(3), args.value(4), args.value(1)});
    std::fprintf(
        stderr, "usage: korvane_dbhelper lock FILE | restore BACKUP CRASHAT AFTER FAILAT | backup FILE TARGET STOPAT | "
                "burst FILE\n");
    return 64;
}
