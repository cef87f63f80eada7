/*
 * Keeps the shop's sellers and its commission rules, and hands both out as JSON lists. Each
 * writing method first requires an admin session, then checks its input, then runs one INSERT or
 * UPDATE, and returns the row's id or an error text. Status and rule changes are followed by an
 * audit entry. Rules are only checked, stored and put in order here; no commission is worked out
 * from them.
 */
#include "sellers.h"

#include "shopcontext.h"

#include <QSqlQuery>

namespace Shop {

namespace {

// The statuses setSellerStatus accepts. The list is built on the first call and lives until the
// program ends, so returning a reference to it is sound.
const QStringList &sellerStatuses()
{
    static const QStringList statuses = {QStringLiteral("pending"), QStringLiteral("approved"),
                                         QStringLiteral("rejected"), QStringLiteral("suspended")};
    return statuses;
}

// A validity bound: absent or null is none (0); otherwise a whole JSON number or a refusal.
std::optional<qint64> validityBound(const QJsonObject &data, const char *key)
{
    // The empty optional is kept apart from 0, so that saveCommissionRule can refuse a malformed
    // bound instead of saving a rule without a time limit.
    const QJsonValue value = data.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return qint64(0);
    return integralNumber(value);
}

// Turns the "none" of validityBound into SQL NULL. 0 and negative bounds become NULL, while
// 1700000000 is stored as it is.
QVariant boundOrNull(qint64 bound)
{
    return bound < 1 ? QVariant() : QVariant(bound);
}

} // namespace

QJsonArray Sellers::sellers(const QString &status)
{
    QJsonArray list;
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return list;
    const QString wanted = status.trimmed();
    QSqlQuery query(m_context.connection);
    const QString columns =
        QStringLiteral("SELECT id,rubika_user_id,display_name,status,shipping_mode,created_at,updated_at "
                       "FROM shop_sellers ");
    // A blank status lists every seller. The filter is not checked against sellerStatuses, so an
    // unknown status simply matches no row.
    const bool ran = wanted.isEmpty()
                         ? runQuery(query, columns + QStringLiteral("ORDER BY id DESC"))
                         : runQuery(query, columns + QStringLiteral("WHERE status=? ORDER BY id DESC"), {wanted});
    if (!ran)
        return list;
    while (query.next()) {
        list.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("rubikaUserId"), query.value(1).toString()},
            {QStringLiteral("displayName"), query.value(2).toString()},
            {QStringLiteral("status"), query.value(3).toString()},
            {QStringLiteral("shippingMode"), query.value(4).toString()},
            {QStringLiteral("createdAt"), query.value(5).toLongLong()},
            {QStringLiteral("updatedAt"), query.value(6).toLongLong()},
        });
    }
    return list;
}

QJsonObject Sellers::registerSeller(const QString &rubikaUserId, const QString &displayName,
                                    const QString &shippingMode)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // Both texts are trimmed before they are measured and stored, so a name of spaces counts as
    // empty and outer spaces do not use up the limit.
    const QString userId = rubikaUserId.trimmed();
    const QString name = displayName.trimmed();
    if (userId.isEmpty() || userId.size() > 128 || name.isEmpty() || name.size() > 120)
        return errorResult(QStringLiteral("شناسه کاربری یا نام فروشنده معتبر نیست."));
    // Compared exactly as given: other letter case or an added space is refused.
    if (shippingMode != QLatin1String("seller") && shippingMode != QLatin1String("platform"))
        return errorResult(QStringLiteral("روش ارسال انتخاب\u200cشده معتبر نیست."));
    QSqlQuery insert(m_context.connection);
    // No status is named, so a new seller starts with the column's default. A row the table
    // refuses comes back with the SQL error added to the message.
    if (!runQuery(insert,
                  QStringLiteral("INSERT INTO shop_sellers(rubika_user_id,display_name,shipping_mode) "
                                 "VALUES(?,?,?)"),
                  {userId, name, shippingMode}))
        return errorResult(QStringLiteral("ثبت درخواست فروشندگی انجام نشد: ") + sqlErrorText(insert));
    return okResult(insert.lastInsertId().toLongLong());
}

QJsonObject Sellers::setSellerStatus(int sellerId, const QString &status)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // Any of the four statuses may follow any other; only the spelling is checked, not the step
    // from the present status.
    if (sellerId < 1 || !sellerStatuses().contains(status))
        return errorResult(QStringLiteral("شناسه یا وضعیت فروشنده معتبر نیست."));
    QSqlQuery update(m_context.connection);
    if (!runQuery(update,
                  QStringLiteral("UPDATE shop_sellers SET status=?,updated_at=strftime('%s','now') "
                                 "WHERE id=?"),
                  {status, sellerId}))
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت فروشنده ناموفق بود: ") + sqlErrorText(update));
    // SQLite counts the rows matched, even when the value stays the same. Setting a status the
    // seller already has therefore succeeds, and 0 means there is no such id.
    if (update.numRowsAffected() < 1)
        return errorResult(QStringLiteral("فروشنده موردنظر پیدا نشد."));
    m_context.writeAudit(QStringLiteral("seller_status_changed"), QStringLiteral("seller"), QString::number(sellerId),
                         QLatin1String(kLocalAdmin), {{QStringLiteral("status"), status}});
    return okResult(sellerId);
}

QJsonArray Sellers::commissionRules()
{
    QJsonArray list;
    QSqlQuery query(m_context.connection);
    // The scope outranks the priority: seller rules come first, then category rules, then the
    // rest. A category rule of priority 0 is listed above a global one of priority 100; within a
    // scope the higher priority wins, then the newer id.
    if (!runQuery(query, QStringLiteral("SELECT id,scope,scope_id,rate_bps,priority,is_active,valid_from,"
                                        "valid_until FROM shop_commission_rules ORDER BY "
                                        "CASE scope WHEN 'seller' THEN 3 WHEN 'category' THEN 2 ELSE 1 END "
                                        "DESC, priority DESC, id DESC")))
        return list;
    while (query.next()) {
        // NULL columns read as 0, so a global rule shows scopeId 0 and a missing bound shows 0.
        // saveCommissionRule accepts both in that form, so a listed rule can be sent back for
        // editing.
        list.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("scope"), query.value(1).toString()},
            {QStringLiteral("scopeId"), query.value(2).toLongLong()},
            {QStringLiteral("rateBps"), query.value(3).toLongLong()},
            {QStringLiteral("priority"), query.value(4).toLongLong()},
            {QStringLiteral("active"), query.value(5).toInt() == 1},
            {QStringLiteral("validFrom"), query.value(6).toLongLong()},
            {QStringLiteral("validUntil"), query.value(7).toLongLong()},
        });
    }
    return list;
}

QJsonObject Sellers::saveCommissionRule(const QJsonObject &data)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    const QString scope = textOf(data.value(QStringLiteral("scope")));
    const int scopeId = wholeInt32(data.value(QStringLiteral("scopeId")));
    const int rateBps = wholeInt32(data.value(QStringLiteral("rateBps")));
    // Out of range priorities are pulled to the nearest limit, not refused: 250000 is saved as
    // 100000.
    const int priority = qBound(-100000, wholeInt32(data.value(QStringLiteral("priority"))), 100000);
    const std::optional<qint64> validFrom = validityBound(data, "validFrom");
    const std::optional<qint64> validUntil = validityBound(data, "validUntil");
    // Must come before the bounds are dereferenced below; reading an empty optional is undefined.
    if (!validFrom || !validUntil)
        return errorResult(QStringLiteral("بازه زمانی قانون قیمت\u200cگذاری معتبر نیست."));
    const int id = wholeInt32(data.value(QStringLiteral("id")));

    const bool global = scope == QLatin1String("global");
    const bool scoped = scope == QLatin1String("category") || scope == QLatin1String("seller");
    // A global rule must not name a target, and the other two scopes must. The ends of 0 and 10000
    // are both allowed for the rate. The bounds are compared only when both are set: from 1000
    // until 1000 is refused, until 1001 passes.
    if ((!global && !scoped) || rateBps < 0 || rateBps > 10000 || (global && scopeId != 0) || (scoped && scopeId < 1) ||
        (*validFrom > 0 && *validUntil > 0 && *validUntil <= *validFrom))
        return errorResult(QStringLiteral("قاعده کمیسیون معتبر نیست."));

    if (scoped) {
        QSqlQuery lookup(m_context.connection);
        // A table name cannot be a bound value, so it is picked from two fixed names; only the id
        // is bound.
        const QString table =
            scope == QLatin1String("seller") ? QStringLiteral("shop_sellers") : QStringLiteral("shop_categories");
        if (!runQuery(lookup, QStringLiteral("SELECT 1 FROM %1 WHERE id=?").arg(table), {scopeId}) || !lookup.next())
            return errorResult(QStringLiteral("فروشنده یا دسته\u200cبندی قاعده کمیسیون پیدا نشد."));
    }

    // A global rule stores NULL instead of 0, so its scope_id does not look like the id of a row.
    const QVariant scopeValue = global ? QVariant() : QVariant(scopeId);
    QSqlQuery save(m_context.connection);
    bool ran = false;
    // An id below 1 adds a rule, any other edits that rule. Neither statement names is_active: a
    // new rule takes the column's default and an edited one keeps its state, which
    // setCommissionRuleActive changes.
    if (id < 1) {
        ran = runQuery(save,
                       QStringLiteral("INSERT INTO shop_commission_rules(scope,scope_id,rate_bps,"
                                      "priority,valid_from,valid_until) VALUES(?,?,?,?,?,?)"),
                       {scope, scopeValue, rateBps, priority, boundOrNull(*validFrom), boundOrNull(*validUntil)});
    } else {
        ran = runQuery(save,
                       QStringLiteral("UPDATE shop_commission_rules SET scope=?,scope_id=?,"
                                      "rate_bps=?,priority=?,valid_from=?,valid_until=? WHERE id=?"),
                       {scope, scopeValue, rateBps, priority, boundOrNull(*validFrom), boundOrNull(*validUntil), id});
    }
    // An UPDATE with an unknown id runs without an SQL error but touches no row, so the count is
    // tested too. In that case there is no error text to add.
    if (!ran || (id >= 1 && save.numRowsAffected() != 1))
        return errorResult(QStringLiteral("ذخیره قاعده کمیسیون ناموفق بود: ") + (ran ? QString() : sqlErrorText(save)));
    // lastInsertId() has a meaning only after the INSERT; an edit keeps the id it was given.
    const qint64 ruleId = id < 1 ? save.lastInsertId().toLongLong() : id;
    m_context.writeAudit(QStringLiteral("commission_rule_saved"), QStringLiteral("commission_rule"),
                         QString::number(ruleId), QLatin1String(kLocalAdmin));
    return okResult(ruleId);
}

QJsonObject Sellers::setCommissionRuleActive(int ruleId, bool active)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    QSqlQuery update(m_context.connection);
    // The tests run from left to right, so an id below 1 sends no statement, and the row count is
    // read only after the UPDATE has run. All three failures give the same answer.
    if (ruleId < 1 ||
        !runQuery(update, QStringLiteral("UPDATE shop_commission_rules SET is_active=? WHERE id=?"),
                  {active ? 1 : 0, ruleId}) ||
        update.numRowsAffected() != 1)
        return errorResult(QStringLiteral("قاعده کمیسیون پیدا نشد."));
    m_context.writeAudit(QStringLiteral("commission_rule_status_changed"), QStringLiteral("commission_rule"),
                         QString::number(ruleId), QLatin1String(kLocalAdmin), {{QStringLiteral("active"), active}});
    return okResult(ruleId);
}

} // namespace Shop
