#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;

// The one owner of the application's SQLite file and of its main connection
// (`Korvane_MainDatabase`). Every other component that needs the database takes a copy of the
// connection through sqlDatabase() and gives it up around a restore (see the two
// replacement signals).
//
// The class is split over several files, one per concern: database.cpp (lifecycle, pragmas,
// row conversion), schema.cpp (core tables and column migrations), protectedvalues.cpp,
// backup.cpp (backup, restore, file checks, start-up recovery), integrityaudit.cpp, and the
// bot-side query files (groups.cpp, members.cpp, warnings.cpp, ...).
//
// Failures are reported through errorOccurred with a Persian text and a false/-1/0/empty
// answer; log lines begin with "[Database]".
class Database : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool integrityHealthy READ integrityHealthy NOTIFY integrityChanged)
    Q_PROPERTY(QString integritySummary READ integritySummary NOTIFY integrityChanged)
    Q_PROPERTY(QString integrityDetails READ integrityDetails NOTIFY integrityChanged)

public:
    // The shop's schema step, run by createTables after the core schema on every opening.
    // It receives a copy of the main connection and writes its failure text into *error.
    using SchemaStep = bool (*)(QSqlDatabase connection, QString *error);

    static constexpr const char *kConnectionName = "Korvane_MainDatabase";

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    // ---- lifecycle (database.cpp) ----
    // Places the file (a relative name goes into the per-user data folder, moving a legacy
    // file from the working directory once), resolves restore leftovers, opens the
    // connection and runs the schema step. False ends the program.
    bool initStorage(const QString &fileName);
    // Opens and configures the main connection; true at once when it is already open.
    bool openConnection();
    // Closes and unregisters the main connection; nothing happens when there is none.
    void closeConnection();
    // The connection is open and answers a trivial query.
    bool isOperational() const;
    // A copy of the main connection handle (shared, not a new connection).
    QSqlDatabase sqlDatabase() const { return m_db; }
    QString databasePath() const { return m_databasePath; }

    // The current row of a query as a JSON object, one key per column in record order.
    // Integers keep their full 64-bit value.
    static QJsonObject rowToJson(const QSqlQuery &query);
    // Comparison form of a quiz answer: case, joiners, digit forms, Arabic letter forms and
    // white space folded.
    static QString normalizeAnswerText(const QString &text);

    // Installs the shop's schema step; without one the step succeeds without doing anything.
    static void setShopSchemaStep(SchemaStep step);

    // ---- protected values (protectedvalues.cpp) ----
    // The protected text form of a secret; empty for an empty secret or on failure.
    Q_INVOKABLE QString encryptToken(const QString &plain) const;
    // The secret behind a protected (or legacy) text; empty on empty input or failure.
    Q_INVOKABLE QString decryptToken(const QString &encrypted) const;

    // ---- full backup and restore (backup.cpp) ----
    // Writes a full copy of the database to a new file; never replaces an existing file.
    Q_INVOKABLE bool backupDatabase(const QString &filePath);
    // Replaces the database by a validated copy of the given file, keeping the previous file
    // until the new one has opened and passed the schema step.
    Q_INVOKABLE bool restoreDatabase(const QString &filePath);
    // Opens the file on a connection of its own and checks integrity and the core tables.
    static bool validateDatabaseFile(const QString &path);
    // Resolves what an interrupted restore left beside mainPath; false when the start must
    // not go on.
    static bool recoverRestoreLeftovers(const QString &mainPath);
    // path + suffix + "-yyyyMMdd-HHmmss-zzz" of the current UTC time.
    static QString timestampedPath(const QString &path, const QString &suffix);
    // The local path of a "file" URL, otherwise the text unchanged.
    static QString localFilePath(const QString &text);

    // ---- integrity audit (integrityaudit.cpp) ----
    // Runs every check, sets the three integrity properties and emits integrityChanged once.
    Q_INVOKABLE bool runIntegrityAudit();
    // name as an SQL identifier: inner double quotes doubled, the whole in double quotes.
    static QString quoteIdentifier(const QString &name);

    bool integrityHealthy() const { return m_integrityHealthy; }
    QString integritySummary() const { return m_integritySummary; }
    QString integrityDetails() const { return m_integrityDetails; }

    // ---- groups, settings, locks, force-join, required channels (groups.cpp) ----

    // ---- users, members, roles, membership status (members.cpp) ----

    // ---- warnings, mutes, messages, audit log, bot state (warnings.cpp, ...) ----

    // ---- group-settings backup ----

    // ---- experience points and check-in ----

    // ---- giveaways ----

    // ---- quizzes ----

    // ---- auto-responses, custom commands, scheduled messages ----

    // ---- statistics and daily report ----

    // ---- membership analytics ----

signals:
    void errorOccurred(const QString &message);
    // Emitted by a restore right before the main connection is closed: drop every copy of
    // it and every query on it now.
    void databaseAboutToBeReplaced();
    // Emitted once the main connection is open again (on the new or the previous file).
    void databaseConnectionReplaced();
    void integrityChanged();

private:
    // ---- schema (schema.cpp) ----
    bool createTables();
    bool migrateSchema();
    bool ensureTableColumn(const QString &table, const QString &column, const QString &definition);
    bool columnExists(const QString &table, const QString &column) const;
    bool createWarningCounters();

    // ---- backup.cpp ----
    bool reopenAfterFailedSwap(const QString &reopenFailure);
    bool rollBackFailedRestore(const QString &preRestorePath);

    QSqlDatabase m_db;
    QString m_databasePath;
    bool m_integrityHealthy = true;
    QString m_integritySummary;
    QString m_integrityDetails;
};
