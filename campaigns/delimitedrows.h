#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

// The records of a delimited text (a CSV or a tab-separated table) as both of the program's
// readers take them: the contacts CSV and the phone-number table. A double quote groups a field
// and escapes itself ("" is one quote) and is not part of the value; a quote may also open
// and close a section in the middle of a field. Records end at CR LF, LF or CR outside quotes.
//
// A quoted section that begins at the start of a field may hold delimiters and line breaks. One
// that begins inside a field (after other characters of it: 37°36'37.8"N) is a quote no
// writer puts there to quote, so it must close on its own line: where the line ends first, that
// line is malformed. It is reported and skipped, and reading goes on at the next line, so one
// stray quote costs one line, not the rest of the file. A section that begins a field and is
// still open at the end of the text leaves no reading of what follows it: the text is refused.
namespace DelimitedRows {

// Why a line broken by a stray quote was not read.
QString strayQuoteReason();
// The sentence that names the line where a quoted field that is never closed begins.
QString openQuoteSentence(int line);

// A line of an imported file that gave nothing, and why: what an import reports of it.
struct RejectedLine
{
    int line = 0;
    QString reason;
};
// "سطر ۱۲: why" for the first shown lines, then how many more; empty for none.
QString summary(const QList<RejectedLine> &lines, int shown = 5);
// A report's text followed by the summary of the lines, when there are any.
QString withSummary(const QString &text, const QList<RejectedLine> &lines);
// [{line, reason}] of at most cap lines, in the order given.
QJsonArray toJson(const QList<RejectedLine> &lines, int cap = 100);
// An import's answer gets rejected_lines (toJson) and rejected_summary (summary) when there are
// any lines.
void insertInto(QJsonObject &answer, const QList<RejectedLine> &lines);

struct Outcome
{
    bool complete = true; // false: a quoted field opened at openLine is never closed
    int openLine = 0;
};

// Calls visit(fields, line) for each record but the blank ones (one field of white space at
// most), except that the last record of a text without a final line end is visited as it is;
// fields are views valid until visit returns, line is the 1-based line the record begins on.
// Calls malformed(firstLine, lastLine) for each record dropped for a stray quote. When the
// outcome is not complete, what was visited is no reading of the text.
template <class Visit, class Malformed>
Outcome forEach(QStringView all, QChar delimiter, Visit visit, Malformed malformed)
{
    QList<QStringView> row;
    QList<QString> unquoted; // the texts of this row's quoted fields
    QString quoted;
    bool hasQuotes = false;
    bool fieldContent = false; // the field holds more than white space before a quote
    bool inQuotes = false;
    bool midField = false; // the open quoted section began inside its field
    int line = 1;
    int recordLine = 1;
    int openLine = 0;
    qsizetype fieldStart = 0;
    const qsizetype size = all.size();
    auto endField = [&](qsizetype end) {
        if (hasQuotes) {
            quoted.append(all.mid(fieldStart, end - fieldStart));
            unquoted.append(std::move(quoted));
            quoted = QString();
            row.append(unquoted.constLast());
            hasQuotes = false;
        } else {
            row.append(all.mid(fieldStart, end - fieldStart));
        }
        fieldContent = false;
    };
    auto clearRow = [&] {
        row.clear();
        unquoted.clear();
        quoted = QString();
        hasQuotes = false;
        fieldContent = false;
    };
    const QChar *d = all.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = d[i];
        if (c == QLatin1Char('"')) {
            // The text before the quote is kept, the quote itself is not.
            quoted.append(all.mid(fieldStart, i - fieldStart));
            hasQuotes = true;
            if (inQuotes && i + 1 < size && d[i + 1] == QLatin1Char('"')) {
                quoted.append(c);
                ++i;
            } else if (inQuotes) {
                inQuotes = false;
            } else {
                inQuotes = true;
                midField = fieldContent;
                openLine = line;
            }
            fieldContent = true;
            fieldStart = i + 1;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            const bool pair = c == QLatin1Char('\r') && i + 1 < size && d[i + 1] == QLatin1Char('\n');
            if (inQuotes && midField) {
                malformed(recordLine, line);
                clearRow();
                inQuotes = false;
            } else if (!inQuotes) {
                endField(i);
                if (!(row.size() == 1 && row.first().trimmed().isEmpty()))
                    visit(std::as_const(row), recordLine);
                clearRow();
            }
            if (pair)
                ++i;
            ++line;
            if (!inQuotes) {
                recordLine = line;
                fieldStart = i + 1;
            }
        } else if (!inQuotes && c == delimiter) {
            endField(i);
            fieldStart = i + 1;
        } else if (!inQuotes && !fieldContent && c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
            fieldContent = true;
        }
    }
    if (inQuotes && !midField)
        return {false, openLine};
    if (inQuotes) {
        malformed(recordLine, line);
    } else if (fieldStart < size || !quoted.isEmpty() || !row.isEmpty()) {
        endField(size);
        visit(std::as_const(row), recordLine);
    }
    return {};
}

} // namespace DelimitedRows
