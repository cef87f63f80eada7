/*
 * Turns a report object, holding a "summary" object and a "records" array, into a CSV file and an
 * HTML page. Both exporters take the same path: the summary rows from one shared table, then one
 * detail line per entry, with the cells of its record repeated in front. Each answers with a path,
 * or with an empty string when there are no records or the file could not be written. The
 * scheduled run builds on that answer: it writes both formats under one base name, removes the
 * surviving half if the other failed, and prunes old files after both are in place.
 */
#include "undoreports.h"

#include "base/clock.h"
#include "base/jalali.h"
#include "csvformat.h"
#include "exportfiles.h"
#include "exportpaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

// The limit is compared with the UTF-8 size of the page, not its character count; a Persian letter
// takes two bytes there. A page of exactly this size still passes.
constexpr qint64 kMaxHtmlBytes = 16'777'216;
const QString kTitle = QStringLiteral("گزارش تاریخچه بازگردانی الگوها");
const QString kNoDetails = QStringLiteral("بدون جزئیات");

// The label is UTF-8 text and has to go through QString::fromUtf8, while the member is a plain
// ASCII key that is read as Latin-1.
struct SummaryRow
{
    const char *label;
    const char *member;
};

// The order here is the order of the summary in both formats, so a row added to this table appears
// in the CSV and on the page alike. A member that the summary lacks still prints its label, with
// an empty value.
const SummaryRow kSummaryRows[] = {
    {"تعداد عملیات", "records"},
    {"تعداد موارد", "entries"},
    {"الگوهای اضافه‌شده", "added"},
    {"الگوهای جایگزین‌شده", "replaced"},
    {"قابل بازگردانی", "eligible"},
    {"مفقود", "missing"},
    {"نام مبهم", "ambiguous"},
    {"تغییرکرده و محافظت‌شده", "modified"},
    {"نام‌های یکتا", "uniquePresetNames"},
    {"میانگین موارد در عملیات", "averageEntries"},
    {"عملیات ۳۰ روز اخیر", "recentRecords"},
    {"موارد ۳۰ روز اخیر", "recentEntries"},
};

// Strings pass unchanged and booleans become words. Null, missing, array and object values all
// give an empty string, so a caller cannot tell them from an empty text.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers are printed without exponent or fraction: 1500000.0 gives "1500000", while
        // 2.5 goes on to the shortest form, "2.5". The bound lies just under 2^53, so the cast to
        // qint64 is exact and cannot overflow.
        if (number == std::floor(number) && std::fabs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    return QString();
}

// Numbers are not converted here: an id stored as the JSON number 7 comes out empty, not as "7".
QString reportTextOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Unlike valueText, this gives "0" for whatever is not a whole number in range, so a counter cell
// is not left blank. A missing member and 2.5 both give "0", 3 gives "3", and a negative whole
// number keeps its sign.
QString counterText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    const double number = value.isDouble() ? value.toDouble() : 0.0;
    if (number != std::floor(number) || std::fabs(number) >= 9.0e15)
        return QStringLiteral("0");
    return QString::number(qint64(number));
}

// Numbers and times on the page are read by the operator, so they take Persian digits; ids,
// names and labels keep the characters they came with.
QString shown(const QString &text)
{
    return Jalali::persianDigits(text);
}

// The type decides about the digits: a summary value of 12 is shown in Persian digits, but the
// string "12" stays as it is.
QString shownValue(const QJsonValue &value)
{
    return value.isDouble() ? shown(valueText(value)) : valueText(value);
}

// The ampersand has to be replaced first. Done last, it would hit the entities made by the other
// steps, and "<" would end as "&amp;lt;" instead of "&lt;". Single quotes are left alone, so an
// attribute filled with this text must use double quotes.
QString html(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

// A missing member, or one that is not an array, gives an empty array, which the callers treat as
// having nothing to report.
QJsonArray recordsOf(const QJsonObject &report)
{
    return report.value(QLatin1String("records")).toArray();
}

// The page embeds this sheet, so it needs no second file. Keep it ASCII: it is added through
// QLatin1String, which would garble other characters.
const char kStyle[] = "body{font-family:Tahoma,Arial,sans-serif;background:#f3f4f6;color:#1f2937;line-height:1.8;"
                      "margin:0;padding:24px}"
                      "main{background:#fff;border-radius:12px;max-width:1100px;margin:0 auto;padding:24px}"
                      "h1,h2{color:#1e3a8a}"
                      ".grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(170px,1fr));gap:12px}"
                      ".metric{background:#eef2ff;border:1px solid #c7d2fe;border-radius:10px;padding:12px}"
                      ".metric b{display:block;font-size:20px}"
                      "table{width:100%;border-collapse:collapse;font-size:13px}"
                      "th,td{border:1px solid #d1d5db;padding:6px;text-align:right}"
                      "thead th{background:#e0e7ff}tbody tr:nth-child(even){background:#f9fafb}"
                      ".muted{color:#6b7280;font-size:12px}"
                      "@media print{body{background:#fff;padding:0;margin:0}main{max-width:none}}";

} // namespace

// Two tables of different width share the file: two cells per summary row, eight per detail row.
// Digits are left as they came, since shown() is applied on the HTML page and not here.
QString UndoReports::exportPresetUndoHistoryReportCsvAtPath(const QJsonObject &report, const QString &path)
{
    const QJsonArray records = recordsOf(report);
    if (records.isEmpty())
        return QString();
    const QJsonObject summary = report.value(QLatin1String("summary")).toObject();
    QList<QStringList> rows;
    for (const SummaryRow &row : kSummaryRows)
        rows.append({QString::fromUtf8(row.label), valueText(summary.value(QLatin1String(row.member)))});
    // The empty row parts the summary from the details; the row after it serves as the header of
    // the second table.
    rows.append(QStringList{});
    rows.append({QStringLiteral("جزئیات عملیات"), QStringLiteral("زمان"), QStringLiteral("شناسه"),
                 QStringLiteral("افزوده‌شده"), QStringLiteral("جایگزین‌شده"),
                 QStringLiteral("نام الگو"), QStringLiteral("نوع اثر"), QStringLiteral("وضعیت بازگردانی")});
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        // These five cells and the three of an entry make up the eight of the detail header. A
        // record with three entries yields three rows with the same head, so adding up the counter
        // columns would count that record three times.
        const QStringList head{QStringLiteral("عملیات"), reportTextOf(record, "timestamp"), reportTextOf(record, "id"),
                               counterText(record, "addedCount"), counterText(record, "replacedCount")};
        const QJsonArray entries = record.value(QLatin1String("entries")).toArray();
        // A record without entries still gets one row. The two empty cells keep the text in the
        // eighth column, under the status.
        if (entries.isEmpty()) {
            rows.append(head + QStringList{QString(), QString(), kNoDetails});
            continue;
        }
        for (const QJsonValue &entryValue : entries) {
            const QJsonObject entry = entryValue.toObject();
            rows.append(head + QStringList{reportTextOf(entry, "name"), reportTextOf(entry, "actionLabel"),
                                           reportTextOf(entry, "status")});
        }
    }
    return CsvFormat::writeCsvAtomically(ExportPaths::normalizeExportPath(path, QStringLiteral(".csv")),
                                         {kTitle, QStringLiteral("مقدار")}, rows);
}

// The whole page is built in memory first, so its size is known before the target file is touched.
// Text from the report has to pass through html() on its way in, either directly or through the
// cell helper below.
QString UndoReports::exportPresetUndoHistoryReportHtmlAtPath(const QJsonObject &report, const QString &path)
{
    const QJsonArray records = recordsOf(report);
    if (records.isEmpty())
        return QString();
    const QJsonObject summary = report.value(QLatin1String("summary")).toObject();
    QString page;
    // The charset declared here must agree with the toUtf8() call that produces the bytes.
    page += QStringLiteral("<!DOCTYPE html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\"/>"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
                           "<title>") +
            html(kTitle) + QStringLiteral("</title><style>") + QLatin1String(kStyle) +
            QStringLiteral("</style></head><body><main>");
    page += QStringLiteral("<h1>") + html(kTitle) + QStringLiteral("</h1>");
    page += QStringLiteral("<p class=\"muted\">گزارش تولیدشده توسط Korvane</p>");
    page += QStringLiteral("<h2>خلاصه مدیریتی</h2><section class=\"grid\">");
    for (const SummaryRow &row : kSummaryRows)
        page += QStringLiteral("<div class=\"metric\">") + html(QString::fromUtf8(row.label)) + QStringLiteral("<b>") +
                html(shownValue(summary.value(QLatin1String(row.member)))) + QStringLiteral("</b></div>");
    page += QStringLiteral("</section><h2>جزئیات عملیات و الگوها</h2><table><thead><tr>");
    // Seven columns, one fewer than in the CSV, whose first column just marks the row as an
    // operation. The headers are constants of this code and are added without escaping.
    for (const QString &header : {QStringLiteral("زمان"), QStringLiteral("شناسه عملیات"),
                                  QStringLiteral("افزوده‌شده"), QStringLiteral("جایگزین‌شده"),
                                  QStringLiteral("نام الگو"), QStringLiteral("نوع اثر"), QStringLiteral("وضعیت")})
        page += QStringLiteral("<th>") + header + QStringLiteral("</th>");
    page += QStringLiteral("</tr></thead><tbody>");
    // Escaping sits in this helper, so a new column built with it is escaped too.
    auto cell = [](const QString &text) { return QStringLiteral("<td>") + html(text) + QStringLiteral("</td>"); };
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        const QString head = cell(shown(reportTextOf(record, "timestamp"))) + cell(reportTextOf(record, "id")) +
                             cell(shown(counterText(record, "addedCount"))) +
                             cell(shown(counterText(record, "replacedCount")));
        const QJsonArray entries = record.value(QLatin1String("entries")).toArray();
        // Four head cells plus a cell spanning three columns fill the seven of the table. A change
        // in the number of columns has to change the span as well.
        if (entries.isEmpty()) {
            page += QStringLiteral("<tr>") + head + QStringLiteral("<td colspan=\"3\">") + kNoDetails +
                    QStringLiteral("</td></tr>");
            continue;
        }
        for (const QJsonValue &entryValue : entries) {
            const QJsonObject entry = entryValue.toObject();
            page += QStringLiteral("<tr>") + head + cell(reportTextOf(entry, "name")) +
                    cell(reportTextOf(entry, "actionLabel")) + cell(reportTextOf(entry, "status")) +
                    QStringLiteral("</tr>");
        }
    }
    page += QStringLiteral(
        "</tbody></table><p class=\"muted\">وضعیت بازگردانی بر اساس وضعیت فعلی "
        "الگوهای ذخیره‌شده در زمان تهیه گزارش ارزیابی شده است.</p></main></body></html>");
    const QByteArray bytes = page.toUtf8();
    // An oversized page is dropped before the write, so a file already at the target stays as it
    // was. In a scheduled run this counts as a failed half, and the CSV just written is removed
    // too.
    if (bytes.size() > kMaxHtmlBytes)
        return QString();
    const QString target = ExportPaths::normalizeExportPath(path, {QStringLiteral(".html"), QStringLiteral(".htm")},
                                                            QStringLiteral(".html"));
    const char *log = "[FileExporter] Cannot export undo history HTML report:";
    if (!ExportFiles::writeAtomically(target, bytes, {log, log, log}))
        return QString();
    // The normalized path is returned, as it can differ from the one passed in.
    return target;
}

QJsonObject UndoReports::saveScheduledPresetUndoHistoryReports(const QJsonObject &report, const QString &folderPath,
                                                               int keepCount)
{
    auto failure = [](const QString &error) {
        return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
    };
    // Tested before the folder is made, so an empty history leaves no new folder behind.
    if (recordsOf(report).isEmpty())
        return failure(QStringLiteral("تاریخچه‌ای برای گزارش‌گیری وجود ندارد"));
    // A blank argument selects the default folder. The second test also catches an argument that
    // is blank after its conversion to a local path.
    QString folder = folderPath.trimmed().isEmpty() ? QString() : ExportPaths::localPathOf(folderPath);
    if (folder.trimmed().isEmpty())
        folder = ExportPaths::defaultReportsFolder();
    QDir dir(folder);
    // mkpath() also succeeds when the folder is already there, so repeated runs pass this point.
    if (!QDir().mkpath(folder) || !dir.exists())
        return failure(QStringLiteral("ساخت پوشه گزارش‌ها ناموفق بود"));

    // One moment names the files and stamps the answer.
    const QDateTime now = Clock::system()->nowLocal();
    // Fixed-width fields running from year to milliseconds make the order of names follow the
    // order of the stamps, which the pruning below relies on. Its pattern expects 8, 6 and 3
    // digits, so the two have to change together.
    const QString base = dir.absoluteFilePath(QStringLiteral("preset-undo-history-") +
                                              now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    const QString csv = exportPresetUndoHistoryReportCsvAtPath(report, base + QStringLiteral(".csv"));
    const QString htmlPath = exportPresetUndoHistoryReportHtmlAtPath(report, base + QStringLiteral(".html"));
    // Both exporters have run by now, even if the first one failed, so either path may name a file
    // that must go.
    if (csv.isEmpty() || htmlPath.isEmpty()) {
        // A pair is whole or absent; older pairs are never pruned after a failed run.
        for (const QString &written : {csv, htmlPath}) {
            if (!written.isEmpty() && !ExportFiles::instance()->remove(written))
                qWarning().noquote() << "[FileExporter] Could not remove half of a report pair:" << written;
        }
        return failure(QStringLiteral("ذخیره هر دو قالب گزارش کامل نشد؛ فایل ناقص حذف شد"));
    }

    // Zero or a negative count becomes 1 and 500 becomes 100, so at least the newest name of each
    // kind survives.
    const int keep = qBound(1, keepCount, 100);
    for (const char *extension : {"csv", "html"}) {
        // Only names of the form this program writes are pruned, never other files that
        // happen to share the prefix.
        const QRegularExpression own(
            QStringLiteral("^preset-undo-history-\\d{8}-\\d{6}-\\d{3}\\.%1$").arg(QLatin1String(extension)),
            QRegularExpression::CaseInsensitiveOption);
        // The folder is listed after the new pair was written, so the new files take part in the
        // count.
        QStringList names;
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (own.match(name).hasMatch())
                names.append(name);
        }
        // Descending names put the newest first. With keep at 10 and 12 matching files, indexes 10
        // and 11 are removed, the two oldest. CSV and HTML files are counted separately.
        std::sort(names.begin(), names.end(), std::greater<QString>());
        for (qsizetype i = keep; i < names.size(); ++i) {
            // A file that cannot be removed is logged without failing the run, because the new
            // pair is already stored. The next run meets it again.
            if (!dir.remove(names.at(i)))
                qWarning().noquote() << "[FileExporter] Could not prune scheduled report:"
                                     << dir.absoluteFilePath(names.at(i));
        }
    }
    // The stamp is cut after the seconds, the first 19 characters of the ISO form. The retention
    // is the bounded count, which can differ from the argument.
    return QJsonObject{
        {QStringLiteral("success"), true},
        {QStringLiteral("csvPath"), csv},
        {QStringLiteral("htmlPath"), htmlPath},
        {QStringLiteral("timestamp"), now.toString(Qt::ISODate).left(19)},
        {QStringLiteral("folder"), dir.absolutePath()},
        {QStringLiteral("retention"), keep},
    };
}
