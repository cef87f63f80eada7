/*
 * Checks whether a backup file's schema is one this program could have made. build runs the
 * program's own schema steps in an in-memory database and keeps the resulting objects, along with
 * the names of indexes those steps drop; foreignObject then reads the file's sqlite_master and
 * describes the first object that does not fit. build must have succeeded first, since the
 * comparison rests on what it collected. Statements are compared as token lists, so spacing,
 * comments and the case of unquoted words do not count. Tables are judged piece by piece with some
 * room for older columns, other objects by their whole text.
 */
#include "programschema.h"

#include "operatoraccount.h"
#include "schema.h"
#include "statementrows.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <sqlite3.h>

namespace Db {

namespace {

// Characters from 0x80 up count as part of a word, as they do for SQLite, so a name in another
// script stays one token. Digits count too, but the point does not: 1.5 becomes the three tokens
// 1, . and 5, which withoutDefault relies on.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

// A name as SQLite reads it: without its quotes, lower-cased.
QString bareName(const QString &token)
{
    // A lone quote character is its own first and last character; the size test keeps it from
    // being taken for an empty quoted name.
    if (token.size() >= 2) {
        const QChar first = token.front();
        const QChar last = token.back();
        if ((first == QLatin1Char('"') && last == QLatin1Char('"')) ||
            (first == QLatin1Char('`') && last == QLatin1Char('`')) ||
            (first == QLatin1Char('\'') && last == QLatin1Char('\'')) ||
            (first == QLatin1Char('[') && last == QLatin1Char(']'))) {
            QString inner = token.mid(1, token.size() - 2);
            // A doubled quote inside the name stands for one, so "a""b" becomes a"b. Brackets have
            // no such doubling.
            if (first != QLatin1Char('['))
                inner.replace(QString(2, first), QString(first));
            return inner.toLower();
        }
    }
    return token.toLower();
}

// A table's statement in its pieces: the part before the column list, each column definition
// or table constraint of the list, and what follows the list (WITHOUT ROWID, STRICT).
struct TableText
{
    // For an ordinary table these are CREATE, TABLE and the name.
    QStringList head;
    QList<QStringList> pieces;
    QStringList tail;
};

// Fails when there is no parenthesis or the first one is never closed. CREATE TABLE T (A INTEGER,
// CHECK (A > 0)) gives a head of three tokens, the pieces A INTEGER and CHECK ( A > 0 ), and an
// empty tail.
bool splitTable(const QStringList &tokens, TableText *table)
{
    const qsizetype open = tokens.indexOf(QStringLiteral("("));
    if (open < 0)
        return false;
    table->head = tokens.mid(0, open);
    int depth = 0;
    QStringList piece;
    for (qsizetype i = open; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        if (token == QLatin1String("(")) {
            // The outermost parenthesis only opens the list and is dropped; a nested one falls
            // through and stays in its piece.
            if (depth++ == 0)
                continue;
        } else if (token == QLatin1String(")")) {
            // No comma follows the last piece, so it is added when the list closes. A trailing or
            // doubled comma leaves an empty piece, which tableAccepted refuses.
            if (--depth == 0) {
                table->pieces.append(piece);
                table->tail = tokens.mid(i + 1);
                return true;
            }
        } else if (token == QLatin1String(",") && depth == 1) {
            // Only commas directly in the list separate pieces; the one in DECIMAL(10, 2) is at
            // depth 2 and stays in the column's definition.
            table->pieces.append(piece);
            piece.clear();
            continue;
        }
        piece.append(token);
    }
    return false;
}

bool isTableConstraint(const QStringList &piece)
{
    // Tokens keep their quotes, so a column named "check" in quotes is not mistaken for a
    // constraint.
    static const QStringList starts = {QStringLiteral("CONSTRAINT"), QStringLiteral("PRIMARY"),
                                       QStringLiteral("UNIQUE"), QStringLiteral("CHECK"), QStringLiteral("FOREIGN")};
    return !piece.isEmpty() && starts.contains(piece.first());
}

// The column definition without its DEFAULT clause, and that clause's value.
QStringList withoutDefault(const QStringList &piece, QStringList *value)
{
    const qsizetype at = piece.indexOf(QStringLiteral("DEFAULT"));
    if (at < 0)
        return piece;
    // end moves to the last token of the value. In N REAL DEFAULT -1.5 NOT NULL, DEFAULT is at 2
    // and end starts at 3; the sign moves it to 4 and the fraction to 6. The value is then the
    // four tokens - 1 . 5, and N REAL NOT NULL remains.
    qsizetype end = at + 1;
    if (end < piece.size() && (piece.at(end) == QLatin1String("+") || piece.at(end) == QLatin1String("-")))
        ++end;
    // An expression in parentheses runs to its matching closing one, so nested calls inside it are
    // taken whole.
    if (end < piece.size() && piece.at(end) == QLatin1String("(")) {
        int depth = 0;
        for (; end < piece.size(); ++end) {
            if (piece.at(end) == QLatin1String("("))
                ++depth;
            else if (piece.at(end) == QLatin1String(")") && --depth == 0)
                break;
        }
    } else if (end + 2 < piece.size() && piece.at(end + 1) == QLatin1String(".")) {
        end += 2; // a number with a fraction
    }
    *value = piece.mid(at + 1, end - at);
    return piece.mid(0, at) + piece.mid(end + 1);
}

// A default that puts no text and no expression into a row.
bool isPlainDefault(const QStringList &value)
{
    // The tokens are joined before matching, so -, 1, . and 5 are tested as -1.5.
    // CURRENT_TIMESTAMP, a quoted text or an expression in parentheses does not pass, and such a
    // default must equal the program's own.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    const QString joined = value.join(QString());
    return value.isEmpty() || joined == QLatin1String("NULL") || joined == QLatin1String("''") ||
           number.match(joined).hasMatch();
}

// The column definition without its default and without NOT NULL: what older builds wrote
// differently of a column the program still has.
QStringList looseColumn(const QStringList &piece, QStringList *value)
{
    QStringList loose = withoutDefault(piece, value);
    // After a removal the index stays, because the following tokens have moved up into its place.
    // A NOT without NULL after it, as in NOT IN, is stepped over and kept.
    for (qsizetype at = loose.indexOf(QStringLiteral("NOT")); at >= 0; at = loose.indexOf(QStringLiteral("NOT"), at)) {
        if (loose.value(at + 1) == QLatin1String("NULL"))
            loose.remove(at, 2);
        else
            ++at;
    }
    return loose;
}

// With the program's AGE INTEGER NOT NULL DEFAULT 0, a file's AGE INTEGER DEFAULT 5 is accepted:
// both reduce to AGE INTEGER, and 5 is a plain number. DEFAULT 'x' is refused, being neither the
// program's value nor plain, and AGE TEXT is refused because the type differs.
bool columnAccepted(const QStringList &column, const QStringList &own)
{
    if (column == own)
        return true;
    QStringList value;
    QStringList ownValue;
    return looseColumn(column, &value) == looseColumn(own, &ownValue) && (value == ownValue || isPlainDefault(value));
}

// Whether every piece of the file's table is one of the program's; *column names the first
// column that is not.
bool tableAccepted(const QString &sql, const QString &ownSql, QString *column)
{
    // The check goes one way: columns or constraints the program has and the file lacks do not
    // count against the file, nor does their order. *column is set only when a column is at fault;
    // other refusals leave it untouched, which foreignObject takes as the table as a whole being
    // different.
    const QStringList tokens = ProgramSchema::tokens(sql);
    const QStringList ownTokens = ProgramSchema::tokens(ownSql);
    // A virtual table's arguments are its module's: they must be the program's exactly.
    if (tokens.value(1) == QLatin1String("VIRTUAL") || ownTokens.value(1) == QLatin1String("VIRTUAL"))
        return tokens == ownTokens;
    TableText table;
    TableText own;
    // The name in the head is not compared, since the caller has already matched the tables by
    // name and the quoting may differ. The tail must be the same, so a table that is WITHOUT ROWID
    // on one side only is refused.
    if (!splitTable(tokens, &table) || !splitTable(ownTokens, &own) || table.head.size() != 3 ||
        table.head.mid(0, 2) != own.head.mid(0, 2) || table.tail != own.tail)
        return false;
    // Keyed by the bare, lower-cased name, so that a column is found whatever its position or the
    // case of its name.
    QHash<QString, QStringList> ownColumns;
    QList<QStringList> ownConstraints;
    for (const QStringList &piece : std::as_const(own.pieces)) {
        if (isTableConstraint(piece))
            ownConstraints.append(piece);
        else if (!piece.isEmpty())
            ownColumns.insert(bareName(piece.first()), piece);
    }
    for (const QStringList &piece : std::as_const(table.pieces)) {
        if (piece.isEmpty())
            return false;
        // Constraints get no leeway: the same tokens in the same order must occur among the
        // program's.
        if (isTableConstraint(piece)) {
            if (!ownConstraints.contains(piece))
                return false;
            continue;
        }
        const QString name = bareName(piece.first());
        const auto it = ownColumns.constFind(name);
        if (it == ownColumns.cend() || !columnAccepted(piece, *it)) {
            *column = name;
            return false;
        }
    }
    return true;
}

// Gives the Persian word for the messages below. "column" is not an object type of sqlite_master;
// foreignObject passes it to name a column. An unlisted type is shown as it is.
QString typeWord(const QString &type)
{
    if (type == QLatin1String("table"))
        return QStringLiteral("جدول");
    if (type == QLatin1String("index"))
        return QStringLiteral("ایندکس");
    if (type == QLatin1String("trigger"))
        return QStringLiteral("تریگر");
    if (type == QLatin1String("view"))
        return QStringLiteral("نمای");
    if (type == QLatin1String("column"))
        return QStringLiteral("ستون");
    return type;
}

QString unknownObject(const QString &type, const QString &name)
{
    // Both values go into a single arg call, so a name from the file that contains %1 or %2 is not
    // itself filled in.
    return QStringLiteral("فایل پشتیبان %1 «%2» دارد که این برنامه آن را نمی\u200cسازد.").arg(typeWord(type), name);
}

QString differentObject(const QString &type, const QString &name)
{
    return QStringLiteral("%1 «%2» در فایل پشتیبان با آنچه این برنامه می\u200cسازد یکی نیست.")
        .arg(typeWord(type), name);
}

// Collects the indexes that the schema steps drop, from the statements they run.
int noteDroppedIndex(unsigned type, void *context, void *, void *text)
{
    // SQLite calls this as a statement starts to run, with the statement's text in the last
    // argument. Only the start event is of use here.
    if (type != SQLITE_TRACE_STMT || !text)
        return 0;
    const char *sql = static_cast<const char *>(text);
    // A trigger's statements are told as comments.
    if (sql[0] == '-')
        return 0;
    const QStringList tokens = ProgramSchema::tokens(QString::fromUtf8(sql));
    if (tokens.value(0) != QLatin1String("DROP") || tokens.value(1) != QLatin1String("INDEX"))
        return 0;
    // The name is the third token, or the fifth after IF EXISTS: DROP INDEX IF EXISTS idx_a has it
    // at position 4.
    const bool ifExists = tokens.value(2) == QLatin1String("IF") && tokens.value(3) == QLatin1String("EXISTS");
    const QString name = tokens.value(ifExists ? 4 : 2);
    // context is the set given to sqlite3_trace_v2 in build. Names are stored bare and
    // lower-cased, the form foreignObject looks them up in.
    if (!name.isEmpty())
        static_cast<QSet<QString> *>(context)->insert(bareName(name));
    return 0;
}

// Makes the core tables, then the operator account table, then the later steps, and stops at the
// first failure.
bool runSteps(QSqlDatabase db, QString *error)
{
    Context context;
    context.connection = db;
    Schema core(context);
    // createTables returns only a bool; its message arrives through this signal, so the connection
    // must be made before the call.
    QObject::connect(&core, &Part::errorOccurred, [error](const QString &message) { *error = message; });
    if (!core.createTables())
        return false;
    QSqlQuery operatorAccount(db);
    // This table is otherwise made when the account copy is first stored, not by the schema steps.
    // Left out here, a backup that holds it would be reported as having an unknown table.
    if (!operatorAccount.exec(QString::fromLatin1(OperatorAccount::kCreateTable))) {
        *error = operatorAccount.lastError().text();
        return false;
    }
    operatorAccount.finish();
    // The steps above see each other's tables (the account step widens the campaign queue
    // when it exists), so they run until nothing more comes of them: twice.
    const QList<Schema::Step> steps = Schema::laterSchemaSteps();
    for (int round = 0; round < 2; ++round) {
        for (const Schema::Step step : steps) {
            if (!step(db, error))
                return false;
        }
    }
    return true;
}

QString connectionName(const char *purpose)
{
    // Qt keeps connections in one registry by name, and adding a name that exists replaces the
    // older connection; the random part keeps runs apart.
    return QLatin1String(purpose) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Unquoted words are upper-cased, quoted ones keep their case and quotes, and spaces and comments
// vanish: create table t(a) and CREATE TABLE T ( A ) give the same list. A change here affects
// both sides of each comparison and the parsing above, which looks for upper-case keywords.
QStringList ProgramSchema::tokens(const QString &sql)
{
    QStringList tokens;
    const qsizetype size = sql.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < size && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < size && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < size && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // A comment that is never closed runs to the end of the text.
            i = end < 0 ? size : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype end = i + 1;
            while (end < size) {
                if (sql.at(end) == close) {
                    // A doubled quote stands for itself inside the literal.
                    if (close != QLatin1Char(']') && end + 1 < size && sql.at(end + 1) == close) {
                        // Both quotes are skipped together, so 'it''s' stays one token instead of
                        // ending after it.
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // Without a closing quote end equals size; qMin then takes the rest of the text, and
            // the next line moves past it, which ends the loop.
            tokens.append(sql.mid(i, qMin(end + 1, size) - i));
            i = end + 1;
        } else if (isWordCharacter(c)) {
            qsizetype end = i;
            while (end < size && isWordCharacter(sql.at(end)))
                ++end;
            tokens.append(sql.mid(i, end - i).toUpper());
            i = end;
        } else {
            // Operators are split into single characters, so >= becomes > and =, in the same way
            // on both sides of a comparison.
            tokens.append(QString(c));
            ++i;
        }
    }
    return tokens;
}

bool ProgramSchema::build(QString *error)
{
    // Emptied first, so that building again does not mix in the results of an earlier run.
    m_objects.clear();
    m_droppedIndexes.clear();
    const QString name = connectionName("Korvane_ProgramSchema_");
    bool built = false;
    {
        // The connection and its query live in this inner block because removeDatabase expects no
        // object to use the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            sqlite3 *handle = sqliteHandleOf(db);
            // The trace must be set before the steps run, since a dropped index leaves nothing in
            // sqlite_master to find afterwards. Without a handle the schema is still built, but
            // the set stays empty and foreignObject would report such indexes as unknown.
            if (handle)
                sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, noteDroppedIndex, &m_droppedIndexes);
            built = runSteps(db, error);
            if (handle)
                sqlite3_trace_v2(handle, 0, nullptr, nullptr);
            QSqlQuery query(db);
            if (built && query.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"))) {
                while (query.next()) {
                    // Stored under the lower-cased name, with type, table and statement, because
                    // SQLite does not tell names apart by ASCII case.
                    m_objects.insert(
                        query.value(1).toString().toLower(),
                        {query.value(0).toString(), query.value(2).toString().toLower(), query.value(3).toString()});
                }
            } else if (built) {
                *error = query.lastError().text();
                built = false;
            }
            // Replacing the query releases its statement before the connection is closed.
            query = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return built;
}

// Returns the message for the first object that does not fit, or an empty string when none was
// found. The string is also empty when the file could not be opened or queried, so a caller must
// look at readError before taking it as a match.
QString ProgramSchema::foreignObject(const QString &path, QString *readError) const
{
    const QString name = connectionName("Korvane_BackupSchema_");
    QString foreign;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Read as it lies: nothing is created beside the file, nothing of it runs.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        // Full encoding keeps a ? or # in the path from being read as the start of the URI's
        // parameters. immutable=1 tells SQLite that the file does not change, so it takes no locks
        // and looks for no journal.
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"));
        QSqlQuery query(db);
        if (!db.open()) {
            *readError = db.lastError().text();
        } else if (!query.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"))) {
            *readError = query.lastError().text();
        } else {
            while (foreign.isEmpty() && query.next()) {
                const QString type = query.value(0).toString();
                const QString objectName = query.value(1).toString();
                const QString key = objectName.toLower();
                const QVariant sql = query.value(3);
                // What SQLite makes of a table's own constraints has no text.
                if (sql.isNull() && type == QLatin1String("index") &&
                    key.startsWith(QLatin1String("sqlite_autoindex_")))
                    continue;
                // An index that the schema steps drop belongs to older files and goes away when
                // those steps run on them, so it is passed over before the lookup that would call
                // it unknown.
                if (type == QLatin1String("index") && m_droppedIndexes.contains(key))
                    continue;
                const auto own = m_objects.constFind(key);
                // The type must match too: a view named like one of the program's tables counts as
                // unknown.
                if (own == m_objects.cend() || own->type != type) {
                    foreign = unknownObject(type, objectName);
                    continue;
                }
                // Only tables go through the lenient comparison. Indexes, triggers and views must
                // belong to the same table and have the same tokens, as a trigger that differs in
                // one word could do something else.
                if (type == QLatin1String("table")) {
                    QString column;
                    if (!tableAccepted(sql.toString(), own->sql, &column))
                        foreign = column.isEmpty() ? differentObject(type, objectName)
                                                   : differentObject(QStringLiteral("column"),
                                                                     objectName + QLatin1Char('.') + column);
                } else if (query.value(2).toString().toLower() != own->table ||
                           tokens(sql.toString()) != tokens(own->sql)) {
                    foreign = differentObject(type, objectName);
                }
            }
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return foreign;
}

} // namespace Db
