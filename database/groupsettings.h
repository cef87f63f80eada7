#pragma once

#include <QJsonObject>
#include <QString>

class StatementRow;
struct sqlite3_stmt;

// The settings and lock flags of a group's row that the stages of the per-message path decide
// on, as plain values. Numbers and texts keep the meaning the row's JSON form gives them: a
// missing column, NULL or a text in a number column reads 0, a number in a text column reads
// empty.
struct GroupSettings
{
    bool exists = false; // the chat has a groups row
    QString ownerId;
    int exemptAdmins = 0;
    int warnLimit = 0;
    int forceJoinEnabled = 0;
    int welcomeEnabled = 0;
    QString welcomeText;
    QString spokespersonId;
    int spokespersonActive = 0;
    int xpEnabled = 0;
    int xpPerMessage = 0;
    int xpCooldown = 0;
    int antifloodEnabled = 0;
    int antifloodMax = 0;
    int antifloodWindow = 0;
    int antifloodMuteDuration = 0;
    QString antifloodAction;
    int antiforwardEnabled = 0;
    int antilinkEnabled = 0;
    QString antilinkAction;
    int nightModeEnabled = 0;
    int nightStartHour = 0;
    int nightEndHour = 0;
    int suspiciousEnabled = 0;
    int suspiciousCount = 0;
    int suspiciousWindow = 0;
    int duplicateEnabled = 0;
    int duplicateCount = 0;
    int duplicateWindow = 0;
    // Bit i: the lock Locks::names().at(i) is on (its column holds 1).
    quint32 locks = 0;

    bool lockEnabled(const QString &lockName) const;
    // The lock flags as Db::Groups::locksOf answers them for the row.
    QJsonObject lockFlags() const;

    // The values of a row as Db::Groups::getGroup answers it; an empty object is no row.
    static GroupSettings fromRow(const QJsonObject &row);

    // Where each value is found in the rows of a "SELECT * FROM groups" statement, taken from
    // its column names once per preparation; -1 for a column the file lacks.
    struct Columns
    {
        QList<int> indexes;
        int count = -1; // columns of the statement they were taken from
    };
    static Columns columnsOf(sqlite3_stmt *statement);
    // The values of the statement's current row.
    static GroupSettings fromStatement(const StatementRow &row, const Columns &columns);
};
