#pragma once

#include <QProcess>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// Fixture files for the database tests: files of the current build, files of older builds,
// damaged files, and a second process that holds the write lock.
namespace DatabaseFixtures {

// Runs statements in order on a connection of its own; false (with *error) at the first failure.
bool execute(const QString &path, const QStringList &statements, QString *error = nullptr);
// The first column of the first row of a statement, or an invalid value.
QVariant value(const QString &path, const QString &statement);
// All rows of a statement, columns joined by "|".
QStringList rows(const QString &path, const QString &statement);
// The remaining rows of an executed query in the same form.
QStringList joinedRows(QSqlQuery &query);
// The names of the columns of a table, in order.
QStringList columns(const QString &path, const QString &table);
// Every schema object and the columns of every table, for comparing two states of a file.
QString schemaDump(const QString &path);

// A file of the current build (made by Database itself) whose bot_state holds
// "fixture_marker" = marker.
bool makeCurrentFile(const QString &path, const QString &marker);
// The marker of a file, or an empty text when the file does not open or has none.
QString marker(const QString &path);
// A file as an older build left it: no migrated columns, no welcome_text, no warning
// counters and no unique message index; two warnings of user "u1" in chat "c1".
bool makeOldFile(const QString &path);
// A file that is not SQLite at all.
bool writeGarbage(const QString &path);

} // namespace DatabaseFixtures

// A second process that holds "BEGIN IMMEDIATE" on a database file until released.
class WriteLockHolder
{
public:
    explicit WriteLockHolder(const QString &path);
    ~WriteLockHolder();
    // True once the other process holds the lock.
    bool isHolding() const { return m_holding; }
    void release();

private:
    QProcess m_process;
    bool m_holding = false;
};

// Path of the helper program (lock holder, restore with a stop at a given file operation).
QString databaseHelperProgram();
