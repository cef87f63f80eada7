#pragma once

#include "database/result.h"
#include "delimitedrows.h"

#include <QList>
#include <QString>
#include <QStringList>

class CampaignFrame;

// The contacts CSV files: the reader of an imported file, and the writers of the contact
// book and of the suppression list (UTF-8 without byte-order mark, every data field quoted,
// a cell that a spreadsheet would take for a formula guarded with a leading quote).
namespace CampaignContactsCsv {

// One record of the file and the line it begins on.
struct Record
{
    QStringList fields;
    int line = 0;
};

struct Records
{
    QList<Record> records;                     // in file order, blank lines included
    QList<DelimitedRows::RejectedLine> broken; // lines left out for a stray quote inside a field
};

// The records of a whole file's text (a leading byte-order mark dropped), read as
// campaigns/delimitedrows.h reads a comma-separated text; the error text, naming the line, when
// a quoted field is never closed.
Result<Records> parse(const QString &text);
// True when the record is a blank line (one field of white space at most).
bool isBlank(const QStringList &record);
// True when the first record that is not blank is a header (its first field names "name").
bool isHeader(const QStringList &record);
// A data field as read: the formula guard of our own export taken off again.
QString fieldOf(const QStringList &record, int position);

// Both answer true only when the query ran and every line is in the file, which replaces the
// target at once; on any failure the target stays as it was.
bool exportContacts(const CampaignFrame &frame, const QString &path);
bool exportSuppression(const CampaignFrame &frame, const QString &path);

} // namespace CampaignContactsCsv
