/*
 * Turns the service's contact pages into rows of personal_contact_cache and decides after each
 * page whether the walk goes on. The order is beginSync, then parsePage and storePage for each
 * page, with the returned id used to ask for the next one, and last endSync, which hands back the
 * waiting job. The entry in m_syncs carries the walk's state between the calls, and storePage
 * refuses an account without one. That state changes only after a page's commit, so it does not
 * run ahead of the table.
 */
#include "contactbook.h"

#include "database/botsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// The order of the keys is the order of preference. Blank text is passed over, while a number,
// even 0, ends the search and comes back as digits: with guid " " and object_guid 42 the answer is
// "42".
QString firstText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
        if (value.isDouble())
            return QString::number(value.toInteger());
    }
    return QString();
}

} // namespace

ContactBook::Page ContactBook::parsePage(const QString &text)
{
    Page page;
    if (text.size() > kMaxPageBytes) {
        page.error = QStringLiteral("صفحه دفترچه مخاطبین روبیکا بیش از اندازه مجاز بزرگ است.");
        return page;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (!document.isObject()) {
        page.error = QStringLiteral("پاسخ دفترچه مخاطبین روبیکا قابل خواندن نیست.");
        return page;
    }
    QJsonObject body = document.object();
    // From here on the list, the next id and has_continue are all read from the inner object; the
    // same keys beside "data" are ignored.
    if (body.value(QStringLiteral("data")).isObject())
        body = body.value(QStringLiteral("data")).toObject();
    QJsonArray list;
    // The first key that holds an array wins, even an empty one. Without any such key the page has
    // no contacts but also no error.
    for (const char *key : {"contacts", "users", "items"}) {
        if (body.value(QLatin1String(key)).isArray()) {
            list = body.value(QLatin1String(key)).toArray();
            break;
        }
    }
    if (list.size() > kMaxPageContacts) {
        page.error = QStringLiteral("صفحه دفترچه مخاطبین روبیکا بیش از حد مجاز مخاطب دارد.");
        return page;
    }
    for (const QJsonValue &value : std::as_const(list)) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        Contact contact;
        contact.guid = firstText(item, {"user_guid", "guid", "object_guid"});
        // The guid is half of the conflict key in storePage, so an item without one has no row to
        // go to and is skipped.
        if (contact.guid.isEmpty())
            continue;
        // The trim removes the joining space when either half is missing, and leaves nothing when
        // both are, which lets the single name fields step in.
        const QString full =
            (firstText(item, {"first_name"}) + QLatin1Char(' ') + firstText(item, {"last_name"})).trimmed();
        contact.name = full.isEmpty() ? firstText(item, {"name", "title"}) : full;
        contact.phone = firstText(item, {"phone", "phone_number"});
        contact.username = firstText(item, {"username"});
        contact.rawJson = QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
        page.contacts.append(contact);
    }
    const QJsonValue more = body.value(QStringLiteral("has_continue"));
    const QString next = firstText(body, {"next_start_id", "nextStartId"});
    // Only an explicit false ends the book here. When has_continue is missing or true, the next id
    // decides, and an empty one ends the walk as well.
    if (!(more.isBool() && !more.toBool()))
        page.nextStartId = next;
    return page;
}

bool ContactBook::beginSync(qint64 accountId, qint64 nowSecs)
{
    QSqlQuery q(m_db);
    if (!m_db.isValid() || !m_db.isOpen() ||
        !BotSql::run(q, QStringLiteral("DELETE FROM personal_contact_cache WHERE account_id = ?"), {accountId}))
        return false;
    // Made only once the cache is empty, so the empty withPhone set matches the table. For an
    // account already syncing this replaces the entry and the page count starts again at 0.
    m_syncs.insert(accountId, Sync{nowSecs, 0, QString(), {}});
    return true;
}

Result<QString> ContactBook::storePage(qint64 accountId, const Page &page, qint64 nowSecs)
{
    auto sync = m_syncs.find(accountId);
    if (sync == m_syncs.end())
        return Result<QString>::failed(QStringLiteral("no sync"));
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return Result<QString>::failed(transaction.errorText());
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("INSERT INTO personal_contact_cache (account_id, guid, name, phone, username, "
                                  "raw_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                                  "ON CONFLICT(account_id, guid) DO UPDATE SET name = excluded.name, "
                                  "phone = excluded.phone, username = excluded.username, "
                                  "raw_json = excluded.raw_json, updated_at = excluded.updated_at")))
        return Result<QString>::failed(BotSql::errorText(q));
    for (const Contact &c : page.contacts) {
        if (!BotSql::runPrepared(q, {accountId, c.guid, c.name, c.phone, c.username, c.rawJson, nowSecs}))
            return Result<QString>::failed(BotSql::errorText(q));
    }
    q.finish();
    if (!transaction.commit())
        return Result<QString>::failed(transaction.errorText());
    // Follows the commit, so a failed page leaves the set alone. The removal matters when a guid
    // came with a phone on one page and without on a later one: its row now has no phone and must
    // leave the count.
    for (const Contact &c : page.contacts) {
        if (c.phone.isEmpty())
            sync->withPhone.remove(c.guid);
        else
            sync->withPhone.insert(c.guid);
    }
    ++sync->pages;
    // A service that hands the same cursor again, or pages without end, stops the walk.
    if (page.nextStartId.isEmpty() || page.nextStartId == sync->lastStartId)
        return Result<QString>(QString());
    // A last page returns above, so a book of exactly 2000 pages succeeds. If page 2000 still
    // names a next one the walk fails, though that page's rows are already committed.
    if (sync->pages >= kMaxPages)
        return Result<QString>::failed(QStringLiteral("too many pages"));
    // Only the latest id is remembered, so ids that alternate between two values are stopped by
    // the page limit instead.
    sync->lastStartId = page.nextStartId;
    return Result<QString>(page.nextStartId);
}

ContactBook::Job ContactBook::endSync(qint64 accountId)
{
    // The phone set goes with the entry, so storedWithPhone has to be asked before this call;
    // afterwards it gives 0. take also removes the job, and a second call answers kind None.
    m_syncs.remove(accountId);
    return m_jobs.take(accountId);
}
