
#include "operatoraccount.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace Db {

// A copy of the operator login's keys (password and recovery-code hashes, user name, forced
// change) beside the data the login guards, so that a lost or cut settings file alone cannot
// reopen the login with the initial password. The keys are stored as the settings hold them.

namespace {

const QString kTable = QStringLiteral("operator_account");

// Tables whose rows are the operator's data: any of them filled means the file is in use.
const char *const kGuardedTables[] = {
    "communication_accounts", "groups", "users", "shop_products", "shop_orders", "campaigns", "campaign_contacts"};

std::optional<bool> tableExistsChecked(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    query.addBindValue(table);
    if (!query.exec())
        return std::nullopt;
    return query.next();
}

std::optional<bool> hasRow(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        return std::nullopt;
    return query.value(0).toInt() != 0;
}

} // namespace

std::optional<QVariantMap> OperatorAccount::operatorAccountCopy() const
{
    const std::optional<bool> exists = tableExistsChecked(m_db, kTable);
    if (!exists)
        return std::nullopt;
    QVariantMap values;
    if (!*exists)
        return values;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT key, value FROM operator_account")))
        return std::nullopt;
    while (query.next())
        values.insert(query.value(0).toString(), query.value(1).toString());
    return values;
}

bool OperatorAccount::storeOperatorAccountCopy(const QVariantMap &values)
{
    if (!m_db.isValid() || !m_db.isOpen() || !m_db.transaction())
        return false;
    QSqlQuery query(m_db);
    bool ok = query.exec(QString::fromLatin1(kCreateTable)) &&
              query.exec(QStringLiteral("DELETE FROM operator_account")) &&
              query.prepare(QStringLiteral("INSERT INTO operator_account(key, value) VALUES(?, ?)"));
    for (auto it = values.cbegin(); ok && it != values.cend(); ++it) {
        query.addBindValue(it.key());
        query.addBindValue(it.value().toString());
        ok = query.exec();
    }
    const QString error = query.lastError().text();
    query.finish();
    if (ok && m_db.commit())
        return true;
    m_db.rollback();
    qWarning().noquote() << "[Database] The operator account copy could not be stored:" << error;
    return false;
}

std::optional<bool> OperatorAccount::holdsGuardedData() const
{
    for (const char *name : kGuardedTables) {
        const QString table = QString::fromLatin1(name);
        const std::optional<bool> exists = tableExistsChecked(m_db, table);
        if (!exists)
            return std::nullopt;
        if (!*exists)
            continue;
        const std::optional<bool> filled =
            hasRow(m_db, QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(quoteIdentifier(table)));
        if (!filled)
            return std::nullopt;
        if (*filled)
            return true;
    }
    // The store's protected bank fields, which the shop row holds from the first opening on.
    const std::optional<bool> profile = tableExistsChecked(m_db, QStringLiteral("shop_store_profile"));
    if (!profile)
        return std::nullopt;
    if (!*profile)
        return false;
    return hasRow(m_db, QStringLiteral("SELECT EXISTS(SELECT 1 FROM shop_store_profile WHERE "
                                       "trim(COALESCE(bank_name,''))<>'' OR trim(COALESCE(card_number,''))<>'' OR "
                                       "trim(COALESCE(card_holder,''))<>'' OR trim(COALESCE(sheba_number,''))<>'')"));
}

} // namespace Db
