/*
 * Turns texts into CSV cells and writes whole CSV files. A cell is first guarded against being
 * read as a formula and then quoted, and unguardCsvFormula takes the guard off again.
 * writeCsvAtomically sends the header and the rows through escapeCsvCell inside a callback, while
 * ExportFiles::writeAtomically opens and commits the file around it.
 */
#include "csvformat.h"

#include "exportfiles.h"

#include <QDebug>
#include <QFileDevice>
#include <QStringConverter>
#include <QTextStream>

namespace {

// Control characters such as tab and line feed are listed by code because Unicode does not class
// them as separators; the category test adds the wider spaces, such as U+2003.
bool isCsvWhiteSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x20:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0xA0:
        return true;
    default:
        break;
    }
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

namespace {

// The first character that is not white space begins a formula in a spreadsheet.
bool startsLikeFormula(QStringView value)
{
    // White space is skipped, so " =1+1" counts as a formula; an empty or blank text does not.
    for (const QChar c : value) {
        if (isCsvWhiteSpace(c))
            continue;
        return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@');
    }
    return false;
}

} // namespace

QString CsvFormat::guardCsvFormula(const QString &value)
{
    // Negative numbers are guarded too: "-5" becomes "'-5".
    return startsLikeFormula(value) ? QLatin1Char('\'') + value : value;
}

QString CsvFormat::unguardCsvFormula(const QString &cell)
{
    // The apostrophe goes only when a formula follows it: "'=A1" gives "=A1", while "'tis" stays
    // whole.
    if (cell.startsWith(QLatin1Char('\'')) && startsLikeFormula(QStringView(cell).mid(1)))
        return cell.mid(1);
    return cell;
}

QString CsvFormat::escapeCsvCell(const QString &value)
{
    // Guarding comes before quoting so that the apostrophe lands inside the quotes: =A1,"x"
    // becomes "'=A1,""x""".
    QString cell = guardCsvFormula(value);
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')) ||
        cell.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added, or the outer pair would be
        // doubled as well.
        cell.replace(QLatin1String("\""), QLatin1String("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

QString CsvFormat::quoteCsvCell(const QString &value)
{
    QString cell = guardCsvFormula(value);
    cell.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QString CsvFormat::writeCsvAtomically(const QString &path, const QStringList &header, const QList<QStringList> &rows)
{
    const auto content = [&](QFileDevice &file) {
        static const char bom[] = "\xEF\xBB\xBF";
        // The mark goes straight to the file before the text stream exists, and the stream's own
        // mark is switched off below, so the file holds exactly one.
        if (file.write(bom, 3) != 3) {
            qWarning().noquote() << "[FileExporter] Cannot write CSV BOM:" << path << file.errorString();
            return false;
        }
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream.setGenerateByteOrderMark(false);
        auto writeLine = [&stream](const QStringList &cells) {
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (i > 0)
                    stream << QLatin1Char(',');
                stream << escapeCsvCell(cells.at(i));
            }
            stream << QLatin1Char('\n');
        };
        writeLine(header);
        for (const QStringList &row : rows)
            writeLine(row);
        // The stream buffers its text; without this flush a full disk might not show up in the two
        // checks that follow.
        stream.flush();
        if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
            qWarning().noquote() << "[FileExporter] CSV stream failed:" << path;
            return false;
        }
        return true;
    };
    // The text for a failed write is null because the callback has already logged that failure
    // itself.
    if (!ExportFiles::writeAtomically(
            path, content,
            {"[FileExporter] Cannot open CSV for atomic write:", nullptr, "[FileExporter] Cannot commit CSV:"}))
        return QString();
    qDebug().noquote() << "[FileExporter] Saved atomically:" << path;
    return path;
}
