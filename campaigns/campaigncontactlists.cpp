/*
 * Builds the SQL behind the contact and group lists and turns the rows into JSON. A filter and a
 * mode text become one ContactQuery, which carries the FROM clause, the selection expression, the
 * conditions and their bound values; the count and the rows of a page run from that same
 * structure, so the total fits the rows. No state is kept between calls, and the list functions
 * work on the connection passed in. The two worker functions open a connection of their own, run
 * the same page code and close it before returning text. For contacts the worker must seed the
 * campaign's audience before it reads the page.
 */
#include "campaigncontactlists.h"

#include "base/clock.h"
#include "campaignaudienceseed.h"
#include "campaigncontext.h"
#include "database/botsupport.h"
#include "workerconnection.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace CampaignContactLists {

namespace {

// The trailing comma lets the selection expression follow as the ninth column. rowOf reads the
// columns by position, so a change of order here must be made there and in contacts() too.
const QString kContactColumns =
    QStringLiteral("c.id,c.name,c.phone,c.chat_id,c.segment,c.source_key,c.tags,c.suppressed,");

QJsonObject listFailure(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// Puts % on both sides so that LIKE finds the text anywhere in a column: "ali" becomes "%ali%".
QString likePattern(const QString &trimmedFilter)
{
    return QLatin1Char('%') + trimmedFilter + QLatin1Char('%');
}

// The source of rows, the selection value and the conditions of one contact query, with
// the bound values in the order of the conditions.
struct ContactQuery
{
    // Starts with a space and names the aliases that columns and conditions rely on: c for the
    // contact and, with a campaign, am for its audience row.
    QString from;
    QString selection;
    QStringList conditions;
    // One value for each ? in the conditions, in the same order; pageOf appends its limit and
    // offset after them.
    QVariantList values;

    // Gives empty text without conditions, so callers can append it unconditionally. Conditions
    // are joined by AND as they stand, so one that contains OR needs its own parentheses as soon
    // as another may join it.
    QString where() const
    {
        return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
};

// An id of 1 or more reads the selection from that campaign's audience rows; any lower id means no
// campaign and reads the contact's own flag.
ContactQuery sourceOf(qint64 campaignId)
{
    ContactQuery query;
    if (campaignId >= 1) {
        // The campaign test stands in the ON part so that contacts without an audience row stay in
        // the list; in WHERE it would drop them. The id is a number written into the text, which
        // leaves the bound values to the conditions alone.
        query.from = QStringLiteral(" FROM campaign_contacts c LEFT JOIN campaign_audience_members am "
                                    "ON am.contact_id=c.id AND am.campaign_id=%1")
                         .arg(campaignId);
        query.selection = QStringLiteral("COALESCE(am.enabled,0)");
    } else {
        query.from = QStringLiteral(" FROM campaign_contacts c");
        query.selection = QStringLiteral("c.campaign_enabled");
    }
    return query;
}

// The pages skip a sub-mode that is itself a group mode; the selection of ids takes it as a
// source key like any other text.
ContactQuery contactQuery(const QString &trimmedFilter, const ListMode &mode, qint64 campaignId,
                          bool groupSubModeIsSource)
{
    ContactQuery query = sourceOf(campaignId);
    if (!trimmedFilter.isEmpty()) {
        // The parentheses keep the five alternatives together when a group or sub-mode condition
        // is added with AND.
        query.conditions << QStringLiteral("(c.name LIKE ? OR c.phone LIKE ? OR c.chat_id LIKE ? OR c.segment LIKE ? "
                                           "OR c.tags LIKE ?)");
        const QString pattern = likePattern(trimmedFilter);
        for (int i = 0; i < 5; ++i)
            query.values << pattern;
    }
    // A group id of 0, which parseMode gives for no group or an id that is no number, adds no
    // restriction. EXISTS tests membership without joining the table, so a contact still yields
    // one row and COUNT(*) is not multiplied.
    if (mode.groupId > 0) {
        query.conditions << QStringLiteral("EXISTS (SELECT 1 FROM campaign_contact_group_members gmf "
                                           "WHERE gmf.group_id=? AND gmf.contact_id=c.id)");
        query.values << mode.groupId;
    }
    const QString &sub = mode.subMode;
    // Only with a campaign does sourceOf join am, so "selected" and "unselected" may be used only
    // then. "suppressed" and "available" need nothing but the contact row and are tested first, so
    // they work without a campaign as well; without one, other sub-modes add no condition.
    const bool campaign = campaignId >= 1;
    if (sub == QLatin1String("suppressed")) {
        query.conditions << QStringLiteral("c.suppressed=1");
    } else if (sub == QLatin1String("available")) {
        query.conditions << QStringLiteral("c.suppressed=0");
    } else if (!campaign || sub.isEmpty() || sub == QLatin1String("all")) {
    } else if (sub == QLatin1String("selected")) {
        query.conditions << QStringLiteral("COALESCE(am.enabled,0)=1");
    } else if (sub == QLatin1String("unselected")) {
        // Contacts with no audience row count as unselected too, because COALESCE turns the
        // missing value into 0.
        query.conditions << QStringLiteral("COALESCE(am.enabled,0)=0");
    } else if (groupSubModeIsSource || !sub.startsWith(QLatin1String("group:"))) {
        // For "group:7|group:3" the sub-mode is "group:3": a page then filters by group 7 alone,
        // while contactIds also asks for the source key "group:3".
        query.conditions << QStringLiteral("c.source_key=?");
        query.values << sub;
    }
    return query;
}

// Reads the current row by position, for pageOf and contacts() alike. Column 8 is the selection:
// the campaign's audience value or the contact's own flag, depending on the query.
QJsonObject rowOf(const QSqlQuery &query)
{
    return {{QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("phone"), query.value(2).toString()},
            {QStringLiteral("chat_id"), query.value(3).toString()},
            {QStringLiteral("segment"), query.value(4).toString()},
            {QStringLiteral("source"), query.value(5).toString()},
            {QStringLiteral("tags"), query.value(6).toString()},
            {QStringLiteral("suppressed"), query.value(7).toLongLong()},
            {QStringLiteral("campaign_enabled"), query.value(8).toLongLong()}};
}

// COUNT(*) of the query; the error text of the statement when it fails.
Result<qint64> countOf(const QSqlDatabase &db, const ContactQuery &contact)
{
    QSqlQuery count(db);
    if (!BotSql::run(count, QStringLiteral("SELECT COUNT(*)") + contact.from + contact.where(), contact.values) ||
        !count.next())
        return Result<qint64>::failed(BotSql::errorText(count));
    return count.value(0).toLongLong();
}

// One page of rows newest first; each row with the campaign id and, when asked, the group id.
Result<QJsonArray> pageOf(const QSqlDatabase &db, const ContactQuery &contact, int limit, int offset, qint64 campaignId,
                          const qint64 *groupId)
{
    QSqlQuery page(db);
    page.setForwardOnly(true);
    QVariantList values = contact.values;
    // Bound last because their placeholders stand after the WHERE clause.
    values << limit << offset;
    // The fixed order by id is what makes LIMIT and OFFSET cut the same list into pages; without
    // it rows could repeat or be skipped between pages.
    if (!BotSql::run(page,
                     QStringLiteral("SELECT ") + kContactColumns + contact.selection + contact.from + contact.where() +
                         QStringLiteral(" ORDER BY c.id DESC LIMIT ? OFFSET ?"),
                     values))
        return Result<QJsonArray>::failed(BotSql::errorText(page));
    QJsonArray rows;
    while (page.next()) {
        QJsonObject row = rowOf(page);
        row.insert(QStringLiteral("campaign_id"), campaignId);
        // A null pointer leaves the key out, as the simple page wants; a pointer to 0 still writes
        // group_id 0.
        if (groupId)
            row.insert(QStringLiteral("group_id"), *groupId);
        rows.append(row);
    }
    // next() returns false at the end and also on an error, so the error is asked for separately;
    // otherwise an interrupted read would pass as a short page.
    if (BotSql::stepFailed(page))
        return Result<QJsonArray>::failed(BotSql::errorText(page));
    return rows;
}

QString nowText()
{
    return CampaignTime::isoUtc(Clock::system()->nowMs());
}

} // namespace

// Splits a mode into group and sub-mode: " Group:12|Suppressed " gives the text
// "group:12|suppressed", the group id 12 and the sub-mode "suppressed".
ListMode parseMode(const QString &mode)
{
    ListMode parsed;
    parsed.text = mode.trimmed().toLower();
    if (parsed.text.isEmpty())
        parsed.text = QStringLiteral("all");
    if (!parsed.text.startsWith(QLatin1String("group:"))) {
        parsed.subMode = parsed.text;
        return parsed;
    }
    // 6 is the length of "group:".
    const QString rest = parsed.text.mid(6);
    const qsizetype bar = rest.indexOf(QLatin1Char('|'));
    bool ok = false;
    // The id ends at the first bar or at the end of the text. What is no whole decimal number, as
    // in "group:x", gives id 0.
    const qint64 id = (bar < 0 ? rest : rest.left(bar)).trimmed().toLongLong(&ok, 10);
    parsed.groupId = ok ? id : 0;
    // Everything after the first bar belongs to the sub-mode; "group:5" and "group:5|" both end up
    // as "all".
    parsed.subMode = bar < 0 ? QString() : rest.mid(bar + 1).trimmed();
    if (parsed.subMode.isEmpty())
        parsed.subMode = QStringLiteral("all");
    return parsed;
}

// 0 becomes 1 and 500 becomes 200. The lower bound also keeps the remainder in advancedPage from
// dividing by zero.
int clampLimit(int limit)
{
    return qBound(1, limit, 200);
}

int clampOffset(int offset)
{
    return qMax(0, offset);
}

// Counts first and reads the rows second, both from one ContactQuery, because the total is needed
// to find the last page. A failure of either statement answers with its error and no rows.
QJsonObject advancedPage(const QSqlDatabase &db, const QString &filter, const QString &mode, int offset, int limit,
                         qint64 campaignId, bool lastPageWhenBeyond)
{
    const int clampedLimit = clampLimit(limit);
    int usedOffset = clampOffset(offset);
    const ListMode parsed = parseMode(mode);
    const ContactQuery contact = contactQuery(filter.trimmed(), parsed, campaignId, false);
    const Result<qint64> total = countOf(db, contact);
    if (!total.ok())
        return listFailure(total.error());
    if (lastPageWhenBeyond) {
        // Start of the last page: with a limit of 50, a total of 101 gives 100 - 0 = 100, and a
        // total of 100 gives 99 - 49 = 50. An empty list gives 0.
        const qint64 lastStart = total.value() < 1 ? 0 : (total.value() - 1) - ((total.value() - 1) % clampedLimit);
        // Compared as 64-bit numbers; the smaller one never exceeds usedOffset, so the conversion
        // back to int loses nothing.
        usedOffset = int(qMin<qint64>(usedOffset, lastStart));
    }
    const Result<QJsonArray> rows = pageOf(db, contact, clampedLimit, usedOffset, campaignId, &parsed.groupId);
    if (!rows.ok())
        return listFailure(rows.error());
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("rows"), rows.value()},
                       {QStringLiteral("total"), total.value()},
                       {QStringLiteral("campaign_id"), campaignId},
                       {QStringLiteral("mode"), parsed.text},
                       {QStringLiteral("group_id"), parsed.groupId}};
    if (lastPageWhenBeyond)
        answer.insert(QStringLiteral("offset"), usedOffset);
    return answer;
}

QJsonObject simplePage(const QSqlDatabase &db, const QString &filter, int offset, int limit, qint64 campaignId)
{
    ContactQuery contact = sourceOf(campaignId);
    const QString trimmed = filter.trimmed();
    if (!trimmed.isEmpty()) {
        // Needs no parentheses because it is the only condition of this query; a second one would
        // require them.
        contact.conditions << QStringLiteral("c.name LIKE ? OR c.phone LIKE ? OR c.chat_id LIKE ? OR c.segment LIKE ?");
        const QString pattern = likePattern(trimmed);
        for (int i = 0; i < 4; ++i)
            contact.values << pattern;
    }
    const Result<qint64> total = countOf(db, contact);
    if (!total.ok())
        return listFailure(total.error());
    // The offset is not moved back here: one past the end gives an empty page beside the true
    // total.
    const Result<QJsonArray> rows = pageOf(db, contact, clampLimit(limit), clampOffset(offset), campaignId, nullptr);
    if (!rows.ok())
        return listFailure(rows.error());
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("rows"), rows.value()},
            {QStringLiteral("total"), total.value()},
            {QStringLiteral("campaign_id"), campaignId}};
}

// Uses the filter and mode of the pages but no limit, and passes true so that a sub-mode starting
// with "group:" is matched as a source key. A caller cannot tell a failed statement from no match,
// since both give an empty array.
QJsonArray contactIds(const QSqlDatabase &db, const QString &filter, const QString &mode, qint64 campaignId)
{
    const ContactQuery contact = contactQuery(filter.trimmed(), parseMode(mode), campaignId, true);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT DISTINCT c.id") + contact.from + contact.where() +
                         QStringLiteral(" ORDER BY c.id"),
                     contact.values))
        return {};
    QJsonArray ids;
    while (query.next())
        ids.append(query.value(0).toLongLong());
    // Ids already read are dropped on an error, so a caller never acts on part of a selection.
    if (BotSql::stepFailed(query))
        return {};
    return ids;
}

QJsonArray contacts(const QSqlDatabase &db, const QString &filter)
{
    QString sql = QStringLiteral("SELECT id,name,phone,chat_id,segment,source_key,tags,suppressed,campaign_enabled "
                                 "FROM campaign_contacts");
    QVariantList values;
    // Only the test for blank text trims; the pattern keeps the spaces, so " ali" searches for "%
    // ali%".
    const bool filtered = !filter.trimmed().isEmpty();
    if (filtered) {
        sql += QStringLiteral(" WHERE name LIKE ? OR phone LIKE ? OR chat_id LIKE ? OR segment LIKE ?");
        const QString pattern = likePattern(filter);
        values = {pattern, pattern, pattern, pattern};
    }
    sql += QStringLiteral(" ORDER BY id DESC");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QJsonArray rows;
    if (BotSql::run(query, sql, values)) {
        while (query.next())
            rows.append(rowOf(query));
        // Success leaves here; a failed start and a failed step both fall through to the warning
        // below.
        if (!BotSql::stepFailed(query))
            return rows;
    }
    qWarning().noquote() << (filtered ? "[CampaignManager] filtered contacts query failed:"
                                      : "[CampaignManager] contacts query failed:")
                         << BotSql::errorText(query);
    return {};
}

QJsonObject groupsPage(const QSqlDatabase &db, const QString &filter, qint64 campaignId)
{
    const QString trimmed = filter.trimmed();
    // The LEFT JOINs keep groups without members, with counts of 0. A group of 10 with 3
    // suppressed shows total 10 and available 7; selected is 7 when the campaign has the group
    // enabled and 0 otherwise.
    QString sql = QStringLiteral(
        "SELECT g.id,g.name,g.description,g.tags,g.created_at,g.updated_at,COUNT(DISTINCT gm.contact_id),"
        "COUNT(DISTINCT CASE WHEN c.suppressed=0 THEN c.id END),"
        "CASE WHEN EXISTS (SELECT 1 FROM campaign_group_selections s WHERE s.campaign_id=? AND s.group_id=g.id "
        "AND s.enabled=1) THEN COUNT(DISTINCT CASE WHEN c.suppressed=0 THEN c.id END) ELSE 0 END "
        "FROM campaign_contact_groups g LEFT JOIN campaign_contact_group_members gm ON gm.group_id=g.id "
        "LEFT JOIN campaign_contacts c ON c.id=gm.contact_id");
    // The campaign id comes first because its placeholder stands in the column list, ahead of
    // those of the filter.
    QVariantList values{campaignId};
    if (!trimmed.isEmpty()) {
        sql += QStringLiteral(" WHERE g.name LIKE ? OR g.description LIKE ? OR g.tags LIKE ?");
        const QString pattern = likePattern(trimmed);
        values << pattern << pattern << pattern;
    }
    // The id settles the order of groups with the same update time.
    sql += QStringLiteral(" GROUP BY g.id ORDER BY g.updated_at DESC, g.id DESC");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql, values))
        return listFailure(BotSql::errorText(query));
    QJsonArray rows;
    while (query.next()) {
        rows.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                {QStringLiteral("name"), query.value(1).toString()},
                                {QStringLiteral("description"), query.value(2).toString()},
                                {QStringLiteral("tags"), query.value(3).toString()},
                                {QStringLiteral("created_at"), query.value(4).toString()},
                                {QStringLiteral("updated_at"), query.value(5).toString()},
                                {QStringLiteral("total"), query.value(6).toLongLong()},
                                {QStringLiteral("available"), query.value(7).toLongLong()},
                                {QStringLiteral("selected"), query.value(8).toLongLong()}});
    }
    if (BotSql::stepFailed(query))
        return listFailure(BotSql::errorText(query));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("rows"), rows}};
}

// Opens, seeds, then reads; the first step that fails supplies the answer, so no page is read from
// an audience that was not seeded. The page is always asked to fall back to the last one when the
// offset lies beyond the end.
QString contactsPageWorker(const QString &databasePath, const QString &filter, const QString &mode, int offset,
                           int limit, qlonglong campaignId)
{
    WorkerConnection connection("ContactsPageWorker_");
    QString error;
    QJsonObject answer;
    if (!connection.open(databasePath, &error)) {
        answer =
            listFailure(QStringLiteral("بازکردن پایگاه\u200cداده برای بارگذاری مخاطبین ناموفق بود: %1").arg(error));
    } else if (!CampaignAudienceSeed::ensureOn(connection.database(), campaignId, nowText(), &error)) {
        answer = listFailure(error);
    } else {
        answer = advancedPage(connection.database(), filter, mode, offset, limit, campaignId, true);
    }
    // Runs on every path, also after a failed open. The answer holds plain JSON values and the
    // queries ended with the functions that made them, so nothing still uses the connection.
    connection.close();
    return compact(answer);
}

// Needs no seeding step: the counts come from the group, member, contact and group selection
// tables, not from the audience rows.
QString contactGroupsPageWorker(const QString &databasePath, const QString &filter, qlonglong campaignId)
{
    WorkerConnection connection("ContactGroupsWorker_");
    QString error;
    QJsonObject answer;
    if (!connection.open(databasePath, &error))
        answer = listFailure(
            QStringLiteral("بازکردن پایگاه\u200cداده برای بارگذاری گروه\u200cها ناموفق بود: %1").arg(error));
    else
        answer = groupsPage(connection.database(), filter, campaignId);
    connection.close();
    return compact(answer);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace CampaignContactLists
