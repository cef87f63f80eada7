#pragma once

#include <QJsonArray>
#include <QString>

class CampaignContext;

// The campaign reports CSV: the analytics rows of a range of days as a spreadsheet file.
namespace CampaignReports {

// The file's text for the rows: the header and one line per row, each ending in line.
QString reportsCsv(const QJsonArray &rows, const QString &lineEnd);
// Writes the rows of the range to path (a file URL or a local path), UTF-8 with byte-order
// mark; true only when the whole file is in place. The file is replaced at once, and a failure
// (blank path, invalid range, failed read, failed write) leaves an existing file as it was.
bool exportCsv(const CampaignContext &context, const QString &path, const QString &fromDate, const QString &toDate);

} // namespace CampaignReports
