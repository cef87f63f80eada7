#pragma once

#include "phonefilereader.h"
#include "phoneimportwriter.h"
#include "phonematch.h"

#include <QSet>
#include <QString>

// The state of the one contacts import and the one group import that may run, each on the
// user-interface thread in chunks between turns of the event loop. The face's members in
// phoneimports.cpp and phonegroupimport.cpp move them; nothing else reads them.
struct PhoneImportJob
{
    static constexpr int kChunkRows = 100;

    bool running = false;
    bool cancelRequested = false;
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
