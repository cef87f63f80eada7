#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The cells and files of the CSV exports: every cell a spreadsheet would read as a formula is
// neutralised, and a file is written with its byte-order mark, whole or not at all.
class CsvFormat
{
public:
    // One CSV cell: a leading = + - @ (after white space) is neutralised with a quote, and a
    // cell holding a comma, quote or line break is enclosed in double quotes.
    static QString escapeCsvCell(const QString &value);
    // The same guard, and the cell always enclosed in double quotes (an empty text too).
    static QString quoteCsvCell(const QString &value);
    // The value with the quote that neutralises a leading = + - @ (after white space), when it
    // has one; unguardCsvFormula takes that quote off again when reading our own files back.
    static QString guardCsvFormula(const QString &value);
    static QString unguardCsvFormula(const QString &cell);
    // Writes the BOM, the header and the rows atomically; the path, or empty on failure.
    static QString writeCsvAtomically(const QString &path, const QStringList &header, const QList<QStringList> &rows);
};
