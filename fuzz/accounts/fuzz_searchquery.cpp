// Whatever the operator types into the message search, its match expression is valid FTS5:
// the expression runs against an index without an error, and every typed word stays a quoted
// phrase. A NUL in the query separates words like a blank, so no expression holds one.
#include "accounts/personalinbox.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <sqlite3.h>

namespace {

sqlite3 *index()
{
    static sqlite3 *db = [] {
        sqlite3 *handle = nullptr;
        if (sqlite3_open(":memory:", &handle) != SQLITE_OK ||
            sqlite3_exec(handle,
                         "CREATE VIRTUAL TABLE personal_message_fts USING fts5(message_db_id UNINDEXED, "
                         "account_id UNINDEXED, remote_chat_id UNINDEXED, text, sender_name, tokenize='unicode61');"
                         "INSERT INTO personal_message_fts VALUES('1','1','g','AND OR (x) \"q\" a:b c* سلام','Sara')",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        return handle;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString query = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString expression = PersonalInbox::matchExpression(query);
    if (expression.isEmpty())
        return 0;
    if (!expression.startsWith(QLatin1Char('"')) || !expression.endsWith(QLatin1Char('"')) ||
        expression.contains(QChar(u'\0')))
        std::abort();
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = expression.toUtf8();
    if (sqlite3_prepare_v2(index(), "SELECT count(*) FROM personal_message_fts WHERE personal_message_fts MATCH ?", -1,
                           &statement, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    const int step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (step != SQLITE_ROW)
        std::abort();
    return 0;
}
