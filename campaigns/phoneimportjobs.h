#pragma once

#include "phonefilereader.h"
#include "phoneimportwriter.h"
#include "phonematch.h"

#include <QSet>
#include <QString>

// The state of the one contacts import and the one group import that may run. While a chunk
// is in flight its task on the import worker's thread owns the state; otherwise the face's
// continuations on the window's thread do, and nothing else reads it.
struct PhoneImportJob
{
    static constexpr int kChunkRows = 100;

    // What the chunk that ended leaves next: another chunk, the end, or the cancelled end.
    enum class Outcome { More, Completed, Cancelled };

    bool running = false;
    bool chunkInFlight = false;
    Outcome outcome = Outcome::More;
    bool botAccount = false; // endpoints only for service ids
    qint64 accountId = 0;
    qint64 jobId = 0; // the campaign_import_jobs row, 0 when none could be made
    QString segment;
    QList<PhoneFile::PhoneImportRow> rows;
    QSet<QString> seenKeys;
    PhoneMatchIndex index;
    int nextRow = 0; // also the processed count
    int matched = 0, added = 0, updated = 0, duplicates = 0, unmatched = 0, failed = 0;
    // The contacts of the file's matched numbers that committed chunks wrote (added or
    // updated), in file order: what a campaign selects once the import is done, whatever
    // source the contacts came from first.
    QList<qint64> written;

    int total() const { return int(rows.size()); }
    int skipped() const { return failed + unmatched + duplicates; }
    void clearCounters()
    {
        nextRow = matched = added = updated = duplicates = unmatched = failed = 0;
        written.clear();
    }
};

struct GroupPhoneImportJob
{
    bool running = false;
    bool chunkInFlight = false;
    qint64 accountId = 0;
    qint64 groupId = 0;
    QString groupName;
    QList<PhoneMatch::GroupMatch::Row> rows; // the matched rows only
    QList<DelimitedRows::RejectedLine> refused;
    PhoneMatchIndex index;
    int nextRow = 0;
    int total = 0; // every row of the file
    int matched = 0, added = 0, updated = 0, duplicates = 0, unmatched = 0, rejected = 0;
};
