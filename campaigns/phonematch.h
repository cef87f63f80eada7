#pragma once

#include "database/result.h"
#include "phonefilereader.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

class CampaignContext;

// A personal account's synced address book as the phone imports match against it: keyed by
// the last ten digits of the canonical phone (CampaignPhone::phoneMatchKey). Built on the
// thread that reads the book when an import starts, then only read.
struct PhoneMatchEntry
{
    QString guid;
    QString name;
    QString phone;
};
using PhoneMatchIndex = QHash<QString, PhoneMatchEntry>;

namespace PhoneMatch {

// The rows of the account's address book with a phone, as stored: the contact cache first,
// then (unless cacheOnly) the known profiles; with cacheOnly only rows that also have a guid.
// Read by an import's or preview's own thread on a connection of its own (the synchronous
// preview reads them on its caller's); the indexes below are built from them there.
Result<QList<PhoneMatchEntry>> bookRows(const CampaignContext &context, qint64 accountId, bool cacheOnly);
// Whether any row has a match key (the index of contactsIndex would not be empty).
bool hasMatchKey(const QList<PhoneMatchEntry> &rows);
// The contacts import's index: the first row of a key wins; values trimmed, the phone
// canonical; the guid may be empty.
PhoneMatchIndex contactsIndex(const QList<PhoneMatchEntry> &rows);
// The group import's index: values as stored; a later row of a key replaces an earlier one.
PhoneMatchIndex groupIndex(const QList<PhoneMatchEntry> &rows);
// The match keys of every row.
QSet<QString> previewKeys(const QList<PhoneMatchEntry> &rows);

// The counts of what an import of the rows would find: {ok, total, unique, matched,
// duplicates, unmatched, invalid, account_id}. Pure, safe on any thread.
QJsonObject preview(const QList<PhoneFile::PhoneImportRow> &rows, const QSet<QString> &keys, qint64 accountId);

// The group import's work on a worker thread: the file's valid numbers,
// de-duplicated by key and matched against the index.
struct GroupMatch
{
    struct Row
    {
        QString name;
        QString phone; // the stored form (E.164)
    };
    int parsed = 0;
    QList<Row> matched;
    QList<DelimitedRows::RejectedLine> refused; // the numbers the reader refused, with why
    int duplicates = 0;
    int unmatched = 0;
    int rejected = 0;
};
GroupMatch matchForGroup(const QList<PhoneFile::PhoneImportRow> &rows, const PhoneMatchIndex &index);

} // namespace PhoneMatch
