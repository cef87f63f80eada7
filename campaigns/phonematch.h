#pragma once

#include "phonefilereader.h"

#include "database/result.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

class CampaignFrame;

// A personal account's synced address book as the phone imports match against it: keyed by
// the last ten digits of the canonical phone (CampaignPhone::phoneMatchKey). Built on the
// user-interface thread when an import starts, then only read (also on worker threads).
struct PhoneMatchEntry
{
    QString guid;
    QString name;
    QString phone;
    QString username;
};
using PhoneMatchIndex = QHash<QString, PhoneMatchEntry>;

namespace PhoneMatch {

// The contacts import's index: the contact cache and then the known profiles of the account,
// rows with a phone; the first row of a key wins. Values trimmed, the phone canonical; the
// guid may be empty.
Result<PhoneMatchIndex> contactsIndex(const CampaignFrame &frame, qint64 accountId);
// The group import's index: the contact cache only, rows with both a phone and a guid, values
// as stored; a later row of a key replaces an earlier one.
Result<PhoneMatchIndex> groupIndex(const CampaignFrame &frame, qint64 accountId);
// The match keys of every phone of the account's cache and profiles.
Result<QSet<QString>> previewKeys(const CampaignFrame &frame, qint64 accountId);

// The counts of what an import of the rows would find: {ok, total, unique, matched,
// duplicates, unmatched, invalid, account_id}. Pure, safe on any thread.
QJsonObject preview(const QList<PhoneFile::PhoneImportRow> &rows, const QSet<QString> &keys, qint64 accountId);

// The group import's work on a worker thread: the file's rows checked in the stored phone form,
// de-duplicated by key and matched against the index.
struct GroupMatch
{
    struct Row
    {
        QString name;
        QString phone; // the stored form (normalizePhoneLoose)
    };
    int parsed = 0;
    QList<Row> matched;
    int duplicates = 0;
    int unmatched = 0;
    int rejected = 0;
};
GroupMatch matchForGroup(const QList<PhoneFile::PhoneImportRow> &rows, const PhoneMatchIndex &index);

} // namespace PhoneMatch
