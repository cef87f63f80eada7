#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// A child program's one connection on the parent's database file. It waits out the parent's
// writes instead of failing on a busy file. Not open where the file does not open.
inline QSqlDatabase openChildConnection(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("child"));
    db.setDatabaseName(path);
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
    return db;
}
