#pragma once

#include "database/result.h"

#include <QList>
#include <QString>
#include <QStringList>

class CampaignFrame;

// The contacts CSV files: the reader of an imported file, and the writers of the contact
// book and of the suppression list (UTF-8 without byte-order mark, every data field quoted,
// a cell that a spreadsheet would take for a formula guarded with a leading quote).
namespace CampaignContactsCsv {

// The records of a whole file's text (a leading byte-order mark dropped), in file order; the
// error text when a quoted field is not closed.
Result<QList<QStringList>> parse(const QString &text);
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
