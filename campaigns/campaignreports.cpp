/*
 * Turns analytics rows held as JSON objects into CSV text and puts that text on disk as UTF-8.
 * exportCsv checks the path, reads the rows, has reportsCsv build the text and hands the bytes
 * over in one write. The column order lives in two places, the header constant and the cell list,
 * and the two must change together.
 */
#include "campaignreports.h"

#include "campaignanalytics.h"
#include "members/exportfiles.h"
#include "members/fileexporter.h"

#include <QDebug>
#include <QJsonObject>
#include <QUrl>

namespace CampaignReports {

namespace {

#ifdef Q_OS_WIN
const QString kLineEnd = QStringLiteral("\r\n");
#else
const QString kLineEnd = QStringLiteral("\n");
#endif

const char kHeader[] = "campaign_id,title,status,created_at,total,sent,failed,pending,unsubscribed,uncertain,"
                       "error_count,unsubscribed_contacts,decided,success_rate_percent,cancelled,skipped";

} // namespace

QString reportsCsv(const QJsonArray &rows, const QString &lineEnd)
{
    QString text = QString::fromLatin1(kHeader) + lineEnd;
    // A key that is absent or holds no integer gives 0, so a row keeps its sixteen cells whatever
    // it lacks.
    const auto number = [](const QJsonObject &row, const char *key) {
        return QString::number(row.value(QLatin1String(key)).toInteger());
    };
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        // Free text is quoted because a comma in a title would otherwise shift the later columns.
        // A success_rate of 97.5 becomes 97.50, with a point in every locale.
        const QStringList cells{
            number(row, "campaign_id"), FileExporter::quoteCsvCell(row.value(QStringLiteral("title")).toString()),
            FileExporter::quoteCsvCell(row.value(QStringLiteral("status")).toString()),
            FileExporter::quoteCsvCell(row.value(QStringLiteral("created_at")).toString()), number(row, "total"),
            number(row, "sent"), number(row, "failed"), number(row, "pending"), number(row, "unsubscribed"),
            number(row, "uncertain"), number(row, "error_count"), number(row, "unsubscribed_contacts"),
            number(row, "decided"), QString::number(row.value(QStringLiteral("success_rate")).toDouble(), 'f', 2),
            // Last, so that a reader of the earlier columns finds them where they were.
            number(row, "cancelled"), number(row, "skipped")};
        text += cells.join(QLatin1Char(',')) + lineEnd;
    }
    return text;
}

bool exportCsv(const CampaignContext &context, const QString &path, const QString &fromDate, const QString &toDate)
{
    if (path.trimmed().isEmpty())
        return false;
    // A failed read is no report of zero campaigns: nothing is written.
    const auto rows = CampaignAnalytics::campaignRows(context, fromDate, toDate);
    if (!rows.ok())
        return false;
    const QUrl url(path);
    const QString target = url.isLocalFile() ? url.toLocalFile() : path;
    // The leading mark lets spreadsheet programs recognise UTF-8.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + reportsCsv(rows.value(), kLineEnd).toUtf8();
    return ExportFiles::writeAtomically(
        target, bytes,
        {"[CampaignManager] report CSV open:", "[CampaignManager] report CSV write failed:",
         "[CampaignManager] report CSV write failed:"});
}

} // namespace CampaignReports
