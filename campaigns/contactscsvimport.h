#pragma once

// The contacts CSV import in two passes over the file's text. `inspect` reads the file whole,
// refuses what is no CSV (a vCard, a spreadsheet's own file, binary data) and a quoted field
// never closed, counts the data rows and places the columns; nothing is written. `write` then
// takes each row through the contact book's rules.
//
// Columns: a first record that is a header (its first field holds "name", or it names a column
// and holds no digit) is read by its names when it names one: the export's own
// `name,phone,chat_id,segment,tags,suppressed`, Persian names and common synonyms (compared as
// `PhoneFile::normalizedHeader` gives them). A header cell that names nothing is reported in
// `ignored_columns` and never read; a column named twice is read from its first cell. A header
// whose names all stand at the positions below changes nothing. Without a header, or with one
// that names no column, the fields are read by position: name, phone, chat id, segment, tags.
//
// Writing: each row is one contact (merged by phone or chat id), under a savepoint of its own
// so that a database fault costs that row only, and committed in chunks so that no write of
// another connection waits long for the lock. A stoppable import keeps what it changed in a
// table of its own connection (the contacts it made, the former details of those it merged)
// and, when stopped, restores them in one transaction: a cancelled import leaves the book as
// it found it.

#include "database/result.h"
#include "delimitedrows.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class CampaignContacts;
class CampaignContext;

namespace ContactsCsvImport {

// A file above this many data rows is imported only when the operator agreed to its size.
constexpr qint64 kLargeFileRows = 500000;

// Where each field of a contact is read in a data record; -1 for a field the file lacks.
struct Columns
{
    int name = 0;
    int phone = 1;
    int chatId = 2;
    int segment = 3;
    int tags = 4;
};

// A file read and checked before anything is written.
struct Plan
{
    QString text;                              // the file's text, a byte-order mark dropped
    qint64 bytes = 0;                          // the file's size
    qint64 dataRows = 0;                       // records that can become contacts: not blank, no header
    int headerLine = 0;                        // the header's line, 0 for none
    bool byName = false;                       // the header's names, not the positions, place the columns
    Columns columns;                           // where the fields are read
    QStringList ignoredColumns;                // header cells that name no column, as written
    QList<DelimitedRows::RejectedLine> broken; // lines lost to a stray quote
};

// The file at path read and checked; the reason (file system's text, not a CSV, quote never
// closed, a header without a name column) when it cannot be imported.
Result<Plan> inspect(const QString &path);
// The same for the file's bytes.
Result<Plan> inspectBytes(const QByteArray &bytes);

// {rows, bytes, header_line, read_by_name, ignored_columns, large, limit}: what the operator is
// told of the file before it is written.
QJsonObject describe(const Plan &plan);

struct Options
{
    int chunkRows = 500;
    // When given, the import can be stopped: what it wrote is then undone.
    const std::atomic<bool> *stop = nullptr;
    // Called with the rows handled so far, every few hundred rows and at the end.
    std::function<void(qint64)> progress;
};

// {ok, added, updated, rejected, failed, rejected_lines, rejected_summary, ignored_columns} as
// the import answers; a stopped import answers {ok false, cancelled true, error} with nothing
// of it left in the book.
QJsonObject write(const CampaignContext &context, CampaignContacts &contacts, const Plan &plan, const Options &options);

} // namespace ContactsCsvImport
