/*
 * Matches the phone numbers of an imported file against an account's address book by reducing both
 * sides to the same match key. bookRows() is the part that reads the database; its list is turned
 * into an index or a key set, and preview() or matchForGroup() then walks the file's rows against
 * that. Rows whose phone gives no key never enter an index. The order of the book's rows matters,
 * because the two index builders settle repeated keys in opposite ways.
 */
#include "phonematch.h"

#include "campaigncontext.h"
#include "campaignphone.h"
#include "database/botsupport.h"

#include <QSqlQuery>
#include <algorithm>

namespace PhoneMatch {

namespace {

// Cache rows first, so that a cache entry beats a profile of the same key.
const QString kBookRows = QStringLiteral("SELECT guid, name, phone FROM personal_contact_cache "
                                         "WHERE account_id = ? AND TRIM(COALESCE(phone, '')) <> '' "
                                         "UNION ALL "
                                         "SELECT guid, display_name, phone FROM personal_profiles "
                                         "WHERE account_id = ? AND TRIM(COALESCE(phone, '')) <> ''");

// Visits rows as they are stepped, so visit may already have seen some of them when a later step
// fails. The caller has to discard what it gathered if the result is not ok.
template <class Visit>
Result<bool> eachRow(const CampaignContext &context, const QString &sql, const QVariantList &values, Visit visit)
{
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql, values))
        return Result<bool>::failed(BotSql::errorText(query));
    while (query.next())
        visit(query);
    if (BotSql::stepFailed(query))
        return Result<bool>::failed(BotSql::errorText(query));
    return Result<bool>(true);
}

} // namespace

Result<QList<PhoneMatchEntry>> bookRows(const CampaignContext &context, qint64 accountId, bool cacheOnly)
{
    QList<PhoneMatchEntry> rows;
    const QString sql =
        cacheOnly ? QStringLiteral("SELECT guid, name, phone FROM personal_contact_cache WHERE account_id = ? "
                                   "AND TRIM(COALESCE(phone, '')) <> '' AND TRIM(COALESCE(guid, '')) <> ''")
                  : kBookRows;
    // The combined query has one account placeholder in each half, the cache query just one.
    const QVariantList values = cacheOnly ? QVariantList{accountId} : QVariantList{accountId, accountId};
    const auto read = eachRow(context, sql, values, [&rows](const QSqlQuery &row) {
        rows.append({row.value(0).toString(), row.value(1).toString(), row.value(2).toString()});
    });
    if (!read.ok())
        return Result<QList<PhoneMatchEntry>>::failed(read.error());
    return rows;
}

bool hasMatchKey(const QList<PhoneMatchEntry> &rows)
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const PhoneMatchEntry &row) { return !CampaignPhone::phoneMatchKey(row.phone).isEmpty(); });
}

// Keeps the first row of a key. With rows from both tables, a number in the cache and in a profile
// therefore gets the cache's guid and name.
PhoneMatchIndex contactsIndex(const QList<PhoneMatchEntry> &rows)
{
    PhoneMatchIndex index;
    index.reserve(rows.size());
    for (const PhoneMatchEntry &row : rows) {
        const QString key = CampaignPhone::phoneMatchKey(row.phone);
        if (key.isEmpty() || index.contains(key))
            continue;
        index.insert(key, {row.guid.trimmed(), row.name.trimmed(), CampaignPhone::normalizeCampaignPhone(row.phone)});
    }
    return index;
}

// insert() replaces, so the last row of a key stays. Values are not trimmed here, which is why
// matchForGroup() trims guid and name itself.
PhoneMatchIndex groupIndex(const QList<PhoneMatchEntry> &rows)
{
    PhoneMatchIndex index;
    index.reserve(rows.size());
    for (const PhoneMatchEntry &row : rows) {
        const QString key = CampaignPhone::phoneMatchKey(row.phone);
        if (!key.isEmpty())
            index.insert(key, row);
    }
    return index;
}

// The guid plays no part, so a book row without one still makes its number count as matched in
// preview().
QSet<QString> previewKeys(const QList<PhoneMatchEntry> &rows)
{
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const PhoneMatchEntry &row : rows) {
        const QString key = CampaignPhone::phoneMatchKey(row.phone);
        if (!key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

// Each row lands in exactly one count, so total is matched + unmatched + duplicates + invalid, and
// unique is matched + unmatched. For rows with keys A, A, B, none, C against a book holding A and
// C: total 5, matched 2, unmatched 1, duplicates 1, invalid 1, unique 3.
QJsonObject preview(const QList<PhoneFile::PhoneImportRow> &rows, const QSet<QString> &keys, qint64 accountId)
{
    QSet<QString> seen;
    int matched = 0, duplicates = 0, unmatched = 0, invalid = 0;
    for (const PhoneFile::PhoneImportRow &row : rows) {
        const QString key = CampaignPhone::phoneMatchKey(row.phone);
        if (key.isEmpty()) {
            ++invalid;
            continue;
        }
        if (seen.contains(key)) {
            ++duplicates;
            continue;
        }
        // Recorded before the lookup, so a repeated number is a duplicate whether or not the book
        // has it.
        seen.insert(key);
        if (keys.contains(key))
            ++matched;
        else
            ++unmatched;
    }
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("total"), rows.size()},
                       {QStringLiteral("unique"), seen.size()},
                       {QStringLiteral("matched"), matched},
                       {QStringLiteral("duplicates"), duplicates},
                       {QStringLiteral("unmatched"), unmatched},
                       {QStringLiteral("invalid"), invalid},
                       {QStringLiteral("account_id"), accountId}};
    // The lines whose numbers were refused, with why, among the invalid ones.
    DelimitedRows::insertInto(answer, PhoneFile::rejectedLines(rows));
    return answer;
}

// parsed equals rejected + duplicates + unmatched + the size of matched. refused details only
// those rejected rows that carry a reason, so it can be shorter than rejected.
GroupMatch matchForGroup(const QList<PhoneFile::PhoneImportRow> &rows, const PhoneMatchIndex &index)
{
    GroupMatch result;
    result.parsed = int(rows.size());
    QSet<QString> seen;
    for (const PhoneFile::PhoneImportRow &row : rows) {
        // A number the reader refused comes with an empty phone and counts here.
        const QString phone = CampaignPhone::normalizeCampaignPhone(row.phone);
        const QString key = CampaignPhone::phoneMatchKey(phone);
        if (phone.isEmpty() || key.isEmpty()) {
            ++result.rejected;
            if (!row.refusal.isEmpty())
                result.refused.append({row.line, row.refusal});
            continue;
        }
        if (seen.contains(key)) {
            ++result.duplicates;
            continue;
        }
        seen.insert(key);
        const auto entry = index.constFind(key);
        // The end test must come first, since entry may not be dereferenced there. A book entry
        // with a blank guid counts as unmatched, unlike in preview().
        if (entry == index.cend() || entry->guid.trimmed().isEmpty()) {
            ++result.unmatched;
            continue;
        }
        const QString name = entry->name.trimmed();
        // The book's name wins and the file's fills in when it is blank; the phone is the file's
        // own number in normalized form.
        result.matched.append({name.isEmpty() ? row.name.trimmed() : name, phone});
    }
    return result;
}

} // namespace PhoneMatch
