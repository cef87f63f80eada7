#pragma once

// - Contact and group lists (`campaigncontactlists.cpp`): the same queries on the main connection
//   and as thread-pool tasks, each on a connection of its own that is removed when the task ends,
//   answered as JSON text by `contactsPageAdvancedFinished` and `contactGroupsPageFinished` with
//   the caller's request id. A page of an older campaign first seeds its audience from the legacy
//   flag once (`campaignaudienceseed.cpp`). Imports from personal accounts and managed groups:
//   `campaignaudienceimports.cpp`.
//
// - `bench_contactspage` prints a campaign's contact page (count and 50 rows, searched over five
//   columns) on 200,000 contacts through the manager and its worker task beside the same two
//   statements timed by the `sqlite3` shell.

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

// The lists of campaign contacts and contact groups that the campaign page shows: the plain
// list, the simple and the advanced page with its list mode, the ids of a selection and the
// groups with their member counts. Every function only reads, on the connection it is given,
// so that the same queries serve the main connection and a worker's own one; the caller seeds
// a campaign's audience first.
namespace CampaignContactLists {

// "all", "selected", "unselected", "suppressed", "available", a source key, or "group:<id>"
// with an optional "|" and one of those.
struct ListMode
{
    QString text; // trimmed and lower-cased; "all" when empty
    qint64 groupId = 0;
    QString subMode; // the whole mode without a group
};
ListMode parseMode(const QString &mode);

// A page holds at most 200 rows and at least one; offsets start at 0.
int clampLimit(int limit);
int clampOffset(int offset);

// The advanced page {ok, rows, total, campaign_id, mode, group_id} or {ok:false, error}. With
// lastPageWhenBeyond an offset past the end answers the last page and the answer names the
// offset used.
QJsonObject advancedPage(const QSqlDatabase &db, const QString &filter, const QString &mode, int offset, int limit,
                         qint64 campaignId, bool lastPageWhenBeyond);
// The simple page {ok, rows, total, campaign_id}: the filter over name, phone, chat id and segment.
QJsonObject simplePage(const QSqlDatabase &db, const QString &filter, int offset, int limit, qint64 campaignId);
// Every matching contact id, ascending; empty when the statement fails.
QJsonArray contactIds(const QSqlDatabase &db, const QString &filter, const QString &mode, qint64 campaignId);
// Every contact (the filter taken as given, not trimmed), newest first; empty on failure,
// which is logged.
QJsonArray contacts(const QSqlDatabase &db, const QString &filter);
// All groups {ok, rows} with total, available and selected counts, or {ok:false, error}.
QJsonObject groupsPage(const QSqlDatabase &db, const QString &filter, qint64 campaignId);

// The tasks of the thread pool: each opens its own connection to the file, answers the page
// as compact JSON text and removes the connection before it returns. They touch nothing else.
QString contactsPageWorker(const QString &databasePath, const QString &filter, const QString &mode, int offset,
                           int limit, qlonglong campaignId);
QString contactGroupsPageWorker(const QString &databasePath, const QString &filter, qlonglong campaignId);

QString compact(const QJsonObject &object);

} // namespace CampaignContactLists
