#pragma once

#include "campaigncontext.h"
#include "database/statementrows.h"

#include <QSqlError>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <sqlite3.h>

// One use of a statement the context keeps prepared, stepped on SQLite's own handle: the values
// bound in order when it is made, the statement reset when it goes. Rows a bulk write runs for
// every record (an import's look-up, insert and audit row) cost SQLite's work and no more, with
// no QVariant handed back and no parameter looked up by name.
class KeptStep
{
public:
    KeptStep(const CampaignContext &context, const QString &sql, std::initializer_list<QVariant> values)
    {
        QSqlError failure;
        m_statement = context.kept.handle(context.db, sql, &failure);
        if (!m_statement) {
            m_error = failure.databaseText().isEmpty() ? failure.text() : failure.databaseText();
            return;
        }
        int index = 1;
        for (const QVariant &value : values)
            StatementRows::bind(m_statement, index++, value);
    }
    ~KeptStep()
    {
        if (m_statement)
            sqlite3_reset(m_statement);
    }
    KeptStep(const KeptStep &) = delete;
    KeptStep &operator=(const KeptStep &) = delete;

    bool prepared() const { return m_statement != nullptr; }
    // SQLITE_ROW, SQLITE_DONE or the failure's code (SQLITE_ERROR where it did not prepare).
    int step()
    {
        if (!m_statement)
            return SQLITE_ERROR;
        const int code = sqlite3_step(m_statement);
        if (code != SQLITE_ROW && code != SQLITE_DONE)
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
        return code;
    }
    // Steps a write to its end; false with errorText() when it failed.
    bool run() { return step() == SQLITE_DONE; }
    StatementRow row() const { return StatementRow(m_statement); }
    qint64 lastInsertId() const { return m_statement ? sqlite3_last_insert_rowid(sqlite3_db_handle(m_statement)) : 0; }
    QString errorText() const { return m_error; }

private:
    sqlite3_stmt *m_statement = nullptr;
    QString m_error;
};
