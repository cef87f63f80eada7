#include "campaigncontactscsv.h"

#include "campaignframe.h"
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
bool writeRows(const CampaignFrame &frame, const QString &path, const char *header, const QString &sql)
{
    QSqlQuery query(frame.db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql)) {
        qWarning().noquote() << "[CampaignManager] contacts CSV query failed:" << BotSql::errorText(query);
        return false;
    }
    bool readFailed = false;
    const auto content = [&](QFileDevice &file) {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream.setGenerateByteOrderMark(false);
        stream << header << kLineEnd;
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

Result<Records> parse(const QString &input)
{
    QStringView text(input);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    Records read;
    const DelimitedRows::Outcome outcome = DelimitedRows::forEach(
        text, QLatin1Char(','),
        [&read](const QList<QStringView> &fields, int line) {
            Record record{{}, line};
            record.fields.reserve(fields.size());
            for (const QStringView field : fields)
                record.fields.append(field.toString());
            read.records.append(std::move(record));
        },
        [&read](int firstLine, int) {
            read.broken.append({firstLine, DelimitedRows::strayQuoteReason()});
        });
    if (!outcome.complete)
        return Result<Records>::failed(
            QStringLiteral("ساختار CSV نامعتبر است؛ یکی از فیلدهای نقل\u200cقول\u200cشده بسته نشده است. ") +
            DelimitedRows::openQuoteSentence(outcome.openLine));
    return read;
}

bool isBlank(const QStringList &record)
{
    return record.size() == 1 && record.first().trimmed().isEmpty();
}

bool isHeader(const QStringList &record)
{
    if (record.isEmpty())
        return false;
    if (record.first().trimmed().toLower().contains(QLatin1String("name")))
        return true;
    // A header in other words (Persian column names, "phone" first): it holds a column name and
    // no digit, so that a contact's row is never taken for it.
    static const QStringList columns{QStringLiteral("phone"),
                                     QStringLiteral("mobile"),
                                     QStringLiteral("chat_id"),
                                     QStringLiteral("segment"),
                                     QStringLiteral("tags"),
                                     QStringLiteral("نام"),
                                     QStringLiteral("نام و نام خانوادگی"),
                                     QStringLiteral("شماره"),
                                     QStringLiteral("شماره تلفن"),
                                     QStringLiteral("شماره موبایل"),
                                     QStringLiteral("تلفن"),
                                     QStringLiteral("موبایل")};
    bool named = false;
    for (const QString &field : record) {
        for (const QChar c : field) {
            if (c.isDigit())
                return false;
        }
        named = named || columns.contains(field.trimmed().toLower());
    }
    return named;
}

QString fieldOf(const QStringList &record, int position)
{
    return position < record.size() ? FileExporter::unguardCsvFormula(record.at(position)) : QString();
}

bool exportContacts(const CampaignFrame &frame, const QString &path)
{
    return writeRows(frame, path, "name,phone,chat_id,segment,tags,suppressed",
                     QStringLiteral("SELECT name,phone,chat_id,segment,tags,suppressed FROM campaign_contacts "
                                    "ORDER BY id"));
}

bool exportSuppression(const CampaignFrame &frame, const QString &path)
{
    return writeRows(frame, path, "name,phone,chat_id,updated_at",
                     QStringLiteral("SELECT name,phone,chat_id,updated_at FROM campaign_contacts WHERE suppressed=1 "
                                    "ORDER BY updated_at DESC, id DESC"));
}

} // namespace CampaignContactsCsv
