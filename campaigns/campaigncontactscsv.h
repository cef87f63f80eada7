#pragma once

// Contacts CSV (`campaigncontactscsv.cpp`, the import in `contactscsvimport.cpp`): the import runs
// every row through the contact book's rules and commits 500 rows at a time, each row under its own savepoint; rows a
// database failure lost are counted as `failed` (and among `rejected`); then the answer is `ok` false with the reason
// in `error`, and a full disk (SQLite's "database or disk is full") ends the import there
// (`disk_full` true), keeping the chunks already committed: the page shows it in the error colour
// with what was kept. `rejected_lines` and `rejected_summary` name every rejected line with why. A
// quote opened inside a field and not closed on its line (`37°36'37.8"N`) costs that line only
// (`campaigns/delimitedrows.h`, shared with the phone tables); a quoted field never closed refuses
// the file, naming its line. The exports are written through a temporary file that replaces the
// target only when every line is in it; cells that a spreadsheet would run as a formula get a
// leading quote, which the import takes off again.

#include <QString>
#include <QStringList>

class CampaignContext;

// The contacts CSV files: the field reader of an imported file, and the writers of the contact
// book and of the suppression list (UTF-8 without byte-order mark, every data field quoted,
// a cell that a spreadsheet would take for a formula guarded with a leading quote).
namespace CampaignContactsCsv {

// A data field as read: the formula guard of our own export taken off again.
QString fieldOf(const QStringList &record, int position);

// Both answer true only when the query ran and every line is in the file, which replaces the
// target at once; on any failure the target stays as it was.
bool exportContacts(const CampaignContext &context, const QString &path);
bool exportSuppression(const CampaignContext &context, const QString &path);

} // namespace CampaignContactsCsv
