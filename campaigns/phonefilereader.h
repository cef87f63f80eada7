#pragma once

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

// One number found in the file, in file order; duplicates are left to the consumers.
struct PhoneImportRow
{
    QString name;  // trimmed, may be empty
    QString phone; // canonical form (CampaignPhone::normalizeCampaignPhone), never empty
};

// Files above this size are refused before they are read into memory.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Reads the file; on failure *error (when given) holds the Persian reason and the list is
// empty. An empty list without an error is a list or table whose numbers were all invalid.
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
// Rows of fields; quotes group and escape ("" is one quote), blank lines are skipped, and an
// unterminated quote makes the whole text unreadable (an empty list).
QList<QStringList> splitDelimitedRows(const QString &text, QChar delimiter);

// A header cell as the table's column names are compared: trimmed, lower-cased, white space,
// underscores, hyphens and zero-width non-joiners removed, Arabic yeh and kaf folded to the
// Persian letters.
QString normalizedHeader(const QString &cell);

} // namespace PhoneFile
