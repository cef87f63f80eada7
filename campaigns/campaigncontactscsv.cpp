/*
 * Exports the contact book and the suppression list as CSV, and reads single fields of an imported
 * record. Both exports hand a header and a SELECT to one writer, which streams the rows through a
 * callback given to the atomic file writer. The callback's answer reports whether the content is
 * complete, so a failed read or write is not taken for a finished export.
 */
#include "campaigncontactscsv.h"

#include "campaigncontext.h"
#include "database/botsupport.h"
#include "delimitedrows.h"
#include "members/exportfiles.h"
#include "members/fileexporter.h"

#include <QDebug>
#include <QFileDevice>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringConverter>
#include <QTextStream>

namespace CampaignContactsCsv {

namespace {

#ifdef Q_OS_WIN
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

// Runs the query and writes the header and one quoted line per row of its columns.
bool writeRows(const CampaignContext &context, const QString &path, const char *header, const QString &sql)
{
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql)) {
        qWarning().noquote() << "[CampaignManager] contacts CSV query failed:" << BotSql::errorText(query);
        return false;
    }
    // Set inside the callback and read after it, because a false from the file writer alone does
    // not tell a database failure from a file failure.
    bool readFailed = false;
    const auto content = [&](QFileDevice &file) {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream.setGenerateByteOrderMark(false);
        stream << header << kLineEnd;
        // The column count comes from the query while the header is a separate text, so both must
        // list the same columns in the same order; nothing here compares them.
        const int columns = query.record().count();
        while (query.next()) {
            for (int i = 0; i < columns; ++i) {
                if (i > 0)
                    stream << QLatin1Char(',');
                stream << FileExporter::quoteCsvCell(query.value(i).toString());
            }
            stream << kLineEnd;
        }
        // A read that ends early is not the whole book.
        if (BotSql::stepFailed(query)) {
            readFailed = true;
            return false;
        }
        // The stream buffers its text, so it is flushed before the checks; a write error could
        // otherwise appear only after success was answered.
        stream.flush();
        return stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    };
    const bool written = ExportFiles::writeAtomically(
        path, content,
        {"[CampaignManager] contacts CSV cannot be opened:", "[CampaignManager] contacts CSV write failed:",
         "[CampaignManager] contacts CSV cannot be committed:"});
    if (readFailed)
        qWarning().noquote() << "[CampaignManager] contacts CSV read failed:" << BotSql::errorText(query);
    return written && !readFailed;
}

} // namespace

QString fieldOf(const QStringList &record, int position)
{
    // A record shorter than expected gives an empty text: position 4 of a three-field record is
    // not read. The position must not be negative.
    return position < record.size() ? FileExporter::unguardCsvFormula(record.at(position)) : QString();
}

bool exportContacts(const CampaignContext &context, const QString &path)
{
    return writeRows(context, path, "name,phone,chat_id,segment,tags,suppressed",
                     QStringLiteral("SELECT name,phone,chat_id,segment,tags,suppressed FROM campaign_contacts "
                                    "ORDER BY id"));
}

bool exportSuppression(const CampaignContext &context, const QString &path)
{
    // The id settles the order of contacts with the same updated_at.
    return writeRows(context, path, "name,phone,chat_id,updated_at",
                     QStringLiteral("SELECT name,phone,chat_id,updated_at FROM campaign_contacts WHERE suppressed=1 "
                                    "ORDER BY updated_at DESC, id DESC"));
}

} // namespace CampaignContactsCsv
