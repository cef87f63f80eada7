#pragma once

// `PhoneFile::readPhoneFile` reads vCard (2.1 to 4.0: folded lines and quoted-printable soft line
// breaks, item groups, quoted parameters, quoted-printable names whatever their CHARSET, the
// escapes `\,` `\;` `\\` `\n`, `tel:` URIs with their parameters), plain lists (name,
// tab/comma/semicolon, number) and delimited tables (the delimiter chosen from the header line,
// Persian or English column names, quotes; without a phone header the phone column is the first
// cell holding a valid number); every number comes out as `Phones::read` gives it. A number that
// was written but cannot exist stays a row with an empty phone, its line and its reason, so the
// imports count it as invalid and name the line in their finish texts and previews. The encoding is
// taken from a byte-order mark, else from the zero bytes of UTF-16/UTF-32, else UTF-8; bytes that
// are no UTF-8 are decoded in the code page uchardet names (a Windows-1256 spreadsheet export),
// through `QStringDecoder`. Header names are compared with Arabic yeh and kaf folded to the Persian
// letters and with or without the zero-width non-joiner. A file above 64 MiB is refused before it
// is read. `fuzz/campaigns/` feeds arbitrary bytes to all three kinds.

#include "delimitedrows.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// The reader of the phone-number files the operator imports: vCard, plain lists and delimited
// tables, in UTF-8, UTF-16 or UTF-32 with or without a byte-order mark (and, where the bytes
// are no UTF-8, the legacy code page a detector recognises). Pure functions of the bytes: no
// database, no shared state, safe on any thread; the only side effects are log lines.
namespace PhoneFile {

// One number written in the file, in file order; duplicates are left to the consumers. A number
// that was written (it has digits) but is no valid number stays a row, with an empty phone and
// the reason, so that every consumer counts it as invalid and the import names its line.
struct PhoneImportRow
{
    QString name;    // trimmed, may be empty
    QString phone;   // canonical form (CampaignPhone::normalizeCampaignPhone); empty when refused
    int line = 0;    // the 1-based line of the file it was read from
    QString refusal; // why the written number was refused; empty for a valid one
};

// The refused rows as an import reports them (DelimitedRows::summary, DelimitedRows::toJson).
QList<DelimitedRows::RejectedLine> rejectedLines(const QList<PhoneImportRow> &rows);

// Files above this size are refused before they are read into memory.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Reads the file; on failure *error (when given) holds the Persian reason and the list is
// empty. An empty list without an error is a list or table in which no number was written.
QList<PhoneImportRow> readPhoneFile(const QString &path, QString *error = nullptr);
// The same for bytes already in memory; fileName gives the kind (its suffix) and is written
// into the log lines.
QList<PhoneImportRow> readPhoneData(const QByteArray &bytes, const QString &fileName, QString *error = nullptr);

// Decodes the bytes by their byte-order mark or the pattern of their zero bytes; *label (when
// given) names the choice, one of the ten labels the reader writes into its log lines.
QString detectTextEncoding(const QByteArray &bytes, QString *label = nullptr);
// Units taken as they are (surrogates unchecked); a trailing odd byte is dropped.
QString decodeUtf16(const QByteArray &bytes, qsizetype skip, bool littleEndian);
// Code points beyond U+10FFFF and lone surrogates become U+FFFD; trailing bytes are dropped.
QString decodeUtf32(const QByteArray &bytes, qsizetype skip, bool littleEndian);
// =XX pairs become bytes, the whole decoded as UTF-8; a value without "=" is returned as it is.
QString decodeQuotedPrintable(const QString &value);
// Rows of fields (campaigns/delimitedrows.h); quotes group and escape ("" is one quote), blank
// lines are skipped, a line broken by a stray quote is left out, and a quoted field that is
// never closed makes the whole text unreadable (an empty list).
QList<QStringList> splitDelimitedRows(const QString &text, QChar delimiter);

// A header cell as the table's column names are compared: trimmed, lower-cased, white space,
// underscores, hyphens and zero-width non-joiners removed, Arabic yeh and kaf folded to the
// Persian letters.
QString normalizedHeader(const QString &cell);
// Whether a header cell, normalized as above, names the phone column or the name column.
bool isPhoneHeader(const QString &normalized);
bool isNameHeader(const QString &normalized);

} // namespace PhoneFile
