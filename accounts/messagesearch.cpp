#include "messagesearch.h"

#include "accountscontext.h"
#include "base/persiantext.h"
#include "bridgelink.h"
#include "database/statementrows.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <charconv>
#include <sqlite3.h>

// The full-text index of the personal messages and the two local searches. Texts are indexed
// and searched in one folded form (PersianText::searchForm), so a word is found however its
// letters, marks and digits were typed. Each index row's rowid is its message's row id, so a
// message is re-indexed or dropped without scanning the index.

namespace {

constexpr int kChatRows = 100;

void searchFormFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    // One buffer for every row of a statement: the plain match folds the whole table.
    thread_local QByteArray folded;
    folded.clear();
    PersianText::appendSearchForm(text, sqlite3_value_bytes(values[0]), folded);
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// The plain match compares folded texts too; false when the connection is no SQLite one.
bool installSearchForm(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteHandleOf(db);
    return connection &&
           sqlite3_create_function_v2(connection, "korvane_search_form", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      &searchFormFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The query as it is searched. A NUL cannot be typed; pasted in with other text it separates
// words like a blank: the index would read the match expression only up to it, and the plain
// match would look for the NUL itself.
QString searchedText(const QString &query)
{
    return QString(query).replace(QChar(u'\0'), QLatin1Char(' ')).trimmed();
}

const char kInsertIndexRow[] = "INSERT INTO personal_message_fts(rowid, message_db_id, account_id, remote_chat_id, "
                               "text, sender_name) VALUES(?,?,?,?,?,?)";

const char kSearchIndexExists[] = "SELECT 1 FROM sqlite_master WHERE type='table' AND name='personal_message_fts'";
const char kIndexJoin[] = "FROM personal_message_fts f JOIN personal_messages m "
                          "ON m.id = f.rowid AND f.message_db_id = CAST(m.id AS TEXT) ";

} // namespace

QString MessageSearch::matchExpression(const QString &query)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList phrases;
    for (QString piece : PersianText::searchForm(searchedText(query)).split(space, Qt::SkipEmptyParts)) {
        piece.replace(QLatin1Char('"'), QLatin1Char(' '));
        // A piece of punctuation alone holds no token; as a phrase it would match nothing and
        // make the whole query find nothing.
        const bool hasToken = std::any_of(piece.cbegin(), piece.cend(), [](QChar c) { return c.isLetterOrNumber(); });
        if (hasToken)
            phrases.append(QLatin1Char('"') + piece + QLatin1Char('"'));
    }
    return phrases.join(QStringLiteral(" AND "));
}

bool MessageSearch::hasSearchIndex() const
{
    if (m_schemaHeld && m_searchIndexKnown >= 0)
        return m_searchIndexKnown == 1;
    // Kept prepared: a burst of live messages asks once per transaction.
    bool exists = false;
    if (NativeStatement *lookup = m_store.statements.statement(db(), kSearchIndexExists)) {
        lookup->begin();
        exists = lookup->step() && lookup->next();
        lookup->begin(); // lets go of the read
    } else {
        QSqlQuery query(db());
        exists = exec(query, QString::fromLatin1(kSearchIndexExists), {}) && query.next();
    }
    if (m_schemaHeld)
        m_searchIndexKnown = exists ? 1 : 0;
    return exists;
}

void MessageSearch::indexMessage(qint64 rowId, qint64 accountId, const QString &chatId, const QString &text,
                                 const QString &senderName, bool freshRow, QByteArrayView textUtf8,
                                 QByteArrayView chatUtf8)
{
    const QString chat = chatId.trimmed();
    if (rowId < 1 || accountId < 1 || chat.isEmpty() || !hasSearchIndex())
        return;
    // The ids as text, written on the stack.
    char rowDigits[24], accountDigits[24];
    const QByteArrayView rowText(rowDigits, std::to_chars(rowDigits, rowDigits + 24, rowId).ptr - rowDigits);
    const QByteArrayView accountText(accountDigits,
                                     std::to_chars(accountDigits, accountDigits + 24, accountId).ptr - accountDigits);
    // The caller's bytes serve where trimming took nothing off.
    const bool untrimmed = !chatUtf8.isNull() && chat.size() == chatId.size();
    const QByteArray chatBytes = untrimmed ? QByteArray() : chat.toUtf8();
    const QByteArrayView chatText = untrimmed ? chatUtf8 : QByteArrayView(chatBytes);
    QByteArray textForm, senderForm;
    const QByteArray textBytes = textUtf8.isNull() ? text.toUtf8() : QByteArray();
    const QByteArrayView textView = textUtf8.isNull() ? QByteArrayView(textBytes) : textUtf8;
    PersianText::appendSearchForm(textView.data(), textView.size(), textForm);
    const QByteArray senderBytes = senderName.toUtf8();
    PersianText::appendSearchForm(senderBytes.constData(), senderBytes.size(), senderForm);
    const auto insert = [&] {
        NativeStatement *row = m_store.statements.statement(db(), kInsertIndexRow);
        if (!row)
            return false;
        row->begin();
        row->bind(1, rowId);
        row->bind(2, rowText);
        row->bind(3, accountText);
        row->bind(4, chatText);
        row->bind(5, QByteArrayView(textForm));
        row->bind(6, QByteArrayView(senderForm));
        return row->step();
    };
    // A row just inserted has a new id: its search row is written without first deleting one
    // it cannot have, unless a search row outlived its message and kept the id.
    if (freshRow && insert())
        return;
    run(QStringLiteral("DELETE FROM personal_message_fts WHERE rowid=?"), {rowId});
    insert();
}

void MessageSearch::unindexMessage(qint64 rowId)
{
    if (rowId > 0)
        run(QStringLiteral("DELETE FROM personal_message_fts WHERE rowid=?"), {rowId});
}

QJsonArray MessageSearch::searchRows(QSqlQuery &query, bool global) const
{
    QJsonArray rows;
    while (query.next()) {
        QJsonObject row{{QStringLiteral("message_id"), query.value(0).toString()},
                        {QStringLiteral("text"), query.value(1).toString()},
                        {QStringLiteral("sender_name"), query.value(2).toString()},
                        {QStringLiteral("sent_at"), query.value(3).toLongLong()}};
        if (global) {
            row.insert(QStringLiteral("chat_id"), query.value(4).toString());
            row.insert(QStringLiteral("chat_title"), query.value(5).toString());
        }
        rows.append(row);
    }
    return rows;
}

bool MessageSearch::searchChatMessages(qint64 id, const QString &chatIdIn, const QString &queryIn)
{
    const QString chatId = chatIdIn.trimmed();
    const QString query = searchedText(queryIn);
    if (id < 1 || chatId.isEmpty() || query.isEmpty())
        return false;
    QJsonArray rows;
    bool answered = false;
    const QString expression = matchExpression(query);
    if (!expression.isEmpty() && hasSearchIndex()) {
        QSqlQuery search(db());
        if (exec(search,
                 QStringLiteral("SELECT m.message_id, m.text, m.sender_name, m.sent_at ") + QLatin1String(kIndexJoin) +
                     QStringLiteral("WHERE f.account_id=? AND f.remote_chat_id=? AND personal_message_fts MATCH ? "
                                    "ORDER BY m.sent_at DESC, m.id DESC LIMIT %1")
                         .arg(kChatRows),
                 {QString::number(id), chatId, expression})) {
            rows = searchRows(search, false);
            answered = true;
        }
    }
    if (!answered) {
        const bool folded = installSearchForm(db());
        QSqlQuery plain(db());
        if (exec(plain,
                 QStringLiteral("SELECT message_id, text, sender_name, sent_at FROM personal_messages "
                                "WHERE account_id=? AND remote_chat_id=? AND %1 LIKE ? "
                                "ORDER BY sent_at DESC, id DESC LIMIT %2")
                     .arg(folded ? QStringLiteral("korvane_search_form(text)") : QStringLiteral("text"))
                     .arg(kChatRows),
                 {id, chatId, QLatin1Char('%') + (folded ? PersianText::searchForm(query) : query) + QLatin1Char('%')}))
            rows = searchRows(plain, false);
    }
    emit m_context.userAccountEvent(
        id, QStringLiteral("search_messages_result"),
        QJsonObject{{QStringLiteral("messages"), rows}, {QStringLiteral("source"), QStringLiteral("local")}});
    if (!m_context.bridgeRunning())
        return true;
    return m_context.sendBridgeCommand({{QStringLiteral("command"), QStringLiteral("search_messages")},
                                        {QStringLiteral("accountId"), id},
                                        {QStringLiteral("chatId"), chatId},
                                        {QStringLiteral("searchText"), query}});
}

bool MessageSearch::searchMessagesGlobal(qint64 id, const QString &queryIn, int limit)
{
    const QString query = searchedText(queryIn);
    if (id < 1 || query.isEmpty())
        return false;
    limit = qBound(1, limit, 200);
    QJsonArray rows;
    bool answered = false;
    const QString expression = matchExpression(query);
    if (!expression.isEmpty()) {
        QSqlQuery search(db());
        if (exec(search,
                 QStringLiteral("SELECT m.message_id, m.text, m.sender_name, m.sent_at, m.remote_chat_id, "
                                "CASE WHEN c.chat_id IS NULL THEN m.remote_chat_id ELSE c.title END ") +
                     QLatin1String(kIndexJoin) +
                     QStringLiteral("LEFT JOIN personal_conversations c ON c.account_id=m.account_id "
                                    "AND c.chat_id=m.remote_chat_id "
                                    "WHERE f.account_id=? AND personal_message_fts MATCH ? AND m.is_deleted=0 "
                                    "ORDER BY m.sent_at DESC, m.id DESC LIMIT %1")
                         .arg(limit),
                 {QString::number(id), expression})) {
            rows = searchRows(search, true);
            answered = true;
        }
    }
    if (!answered) {
        const bool folded = installSearchForm(db());
        QSqlQuery plain(db());
        if (!exec(plain,
                  QStringLiteral("SELECT m.message_id, m.text, m.sender_name, m.sent_at, m.remote_chat_id, "
                                 "CASE WHEN c.chat_id IS NULL THEN m.remote_chat_id ELSE c.title END "
                                 "FROM personal_messages m LEFT JOIN personal_conversations c "
                                 "ON c.account_id=m.account_id AND c.chat_id=m.remote_chat_id "
                                 "WHERE m.account_id=? AND m.is_deleted=0 AND %1 LIKE ? "
                                 "ORDER BY m.sent_at DESC, m.id DESC LIMIT %2")
                      .arg(folded ? QStringLiteral("korvane_search_form(m.text)") : QStringLiteral("m.text"))
                      .arg(limit),
                  {id, (folded ? PersianText::searchForm(query) : query) + QLatin1Char('%')}))
            return false;
        rows = searchRows(plain, true);
    }
    emit m_context.userAccountEvent(
        id, QStringLiteral("search_messages_global_result"),
        QJsonObject{{QStringLiteral("messages"), rows}, {QStringLiteral("source"), QStringLiteral("local_global")}});
    return true;
}
