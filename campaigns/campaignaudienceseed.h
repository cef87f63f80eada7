#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

class CampaignContext;

// The one-time backfill of a campaign's audience from the contact book's legacy flag, for a
// campaign stored before audiences were kept per campaign: every unsuppressed contact with
// the flag gets an enabled audience row, and the campaign is marked as seeded in the same
// transaction. Idempotent, so the main connection and a worker connection may race on it.
namespace CampaignAudienceSeed {

struct Outcome
{
    bool ok = false;
    bool seededNow = false; // false when the campaign was marked already
    int added = 0;
    QString error;
};

// On the main connection, with the texts the pages show.
Outcome ensure(const QSqlDatabase &db, qint64 campaignId, const QString &now);
// ensure on the context as a page's answer: {ok, initialized[, added]} (added only when seeded
// now) or {ok:false, error}; an id below 1 is "کمپین نامعتبر است.".
QJsonObject answer(const CampaignContext &context, qint64 campaignId);
// On a worker's own connection, with the texts of the worker's answer; true for an id below 1.
bool ensureOn(const QSqlDatabase &db, qint64 campaignId, const QString &now, QString *error = nullptr);

} // namespace CampaignAudienceSeed
