/*
 * Turns a CSV of contacts into contact rows in two passes over the same text. The first,
 * inspect(), decodes the file, decides whether a header sets the columns, counts the rows and
 * refuses malformed input without touching the database; it leaves a Plan. The second, write(),
 * walks the plan's text again and hands each row to the contact book inside chunked transactions,
 * rewriting a chunk row by row when the database fails on it. When a stop flag is given, a
 * temporary table records what the writes replace, so a cancelled import can be taken back even
 * after chunks were committed.
 */
#include "contactscsvimport.h"

#include "campaigncontacts.h"
#include "campaigncontactscsv.h"
#include "campaigncontext.h"
#include "database/botsupport.h"
#include "keptstep.h"
#include "phonefilereader.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <memory>

namespace ContactsCsvImport {

namespace {

// The fields of a contact as a header names them; Suppressed is the export's own column,
// known but not read back.
enum class Column { None, Name, Phone, ChatId, Segment, Tags, Suppressed };

// The kinds are tried in a fixed order, so a word known to two of them goes to the earlier one,
// name before phone.
Column columnNamed(const QString &cell)
{
    const QString key = PhoneFile::normalizedHeader(cell);
    if (key.isEmpty())
        return Column::None;
    static const QSet<QString> names{QStringLiteral("displayname"), QStringLiteral("contact"), QStringLiteral("اسم"),
                                     QStringLiteral("نامونامخانوادگی")};
    static const QSet<QString> phones{
        QStringLiteral("cell"),    QStringLiteral("cellphone"), QStringLiteral("number"), QStringLiteral("msisdn"),
        QStringLiteral("phoneno"), QStringLiteral("تلفنهمراه"), QStringLiteral("همراه"),  QStringLiteral("شمارهتماس")};
    static const QSet<QString> chats{QStringLiteral("chatid"),  QStringLiteral("chat"),
                                     QStringLiteral("guid"),    QStringLiteral("userguid"),
                                     QStringLiteral("شناسهچت"), QStringLiteral("شناسهگفتگو")};
    static const QSet<QString> segments{QStringLiteral("segment"), QStringLiteral("category"), QStringLiteral("بخش"),
                                        QStringLiteral("دسته"), QStringLiteral("دستهبندی")};
    static const QSet<QString> tags{QStringLiteral("tags"),  QStringLiteral("tag"),   QStringLiteral("labels"),
                                    QStringLiteral("label"), QStringLiteral("برچسب"), QStringLiteral("برچسبها")};
    if (PhoneFile::isNameHeader(key) || names.contains(key))
        return Column::Name;
    if (PhoneFile::isPhoneHeader(key) || phones.contains(key))
        return Column::Phone;
    if (chats.contains(key))
        return Column::ChatId;
    if (segments.contains(key))
        return Column::Segment;
    if (tags.contains(key))
        return Column::Tags;
    if (key == QLatin1String("suppressed"))
        return Column::Suppressed;
    return Column::None;
}

// The position the contacts file gives each column without a header.
int positionOf(Column column)
{
    // The enum starts with None, so Name (1) gives 0 and Tags (5) gives 4; the order of the enum
    // is therefore the order of a file without a header.
    return int(column) - 1;
}

bool holdsDigit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// A first record is a header when its first field holds "name", or when it names a column
// and holds no digit (a contact's row always has a number or an id).
bool isHeader(const QStringList &record)
{
    if (record.isEmpty())
        return false;
    // This test comes before the digit check, so a first cell such as username makes a header even
    // when a later cell reads phone2.
    if (record.first().trimmed().toLower().contains(QLatin1String("name")))
        return true;
    bool named = false;
    for (const QString &cell : record) {
        if (holdsDigit(cell))
            return false;
        named = named || columnNamed(cell) != Column::None;
    }
    return named;
}

// Places the columns of a header; the reason when the header names columns but not enough to
// make a contact of a row.
QString placeColumns(const QStringList &header, Plan &plan)
{
    QList<Column> named;
    named.reserve(header.size());
    bool anyNamed = false;
    bool agrees = true; // every name stands where the positions put it
    for (qsizetype i = 0; i < header.size(); ++i) {
        const Column column = columnNamed(header.at(i));
        named.append(column);
        anyNamed = anyNamed || column != Column::None;
        // An unknown name spoils the agreement only in the first five places; later ones lie
        // outside the positions read. For contact,number both stand at 0 and 1 and agree; for
        // number,contact the phone stands at 0 instead of 1, so the columns go by name.
        if (column == Column::None ? i < 5 && !header.at(i).trimmed().isEmpty() : positionOf(column) != i)
            agrees = false;
    }
    // The first cell held name but no cell was recognised: the record is still skipped as a header
    // and the columns stay by position.
    if (!anyNamed)
        return {};
    Columns columns{-1, -1, -1, -1, -1};
    int *targets[] = {nullptr,          &columns.name, &columns.phone, &columns.chatId,
                      &columns.segment, &columns.tags, nullptr};
    bool suppressedSeen = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const Column column = named.at(i);
        const QString cell = header.at(i).trimmed();
        if (column == Column::Suppressed && !suppressedSeen) {
            suppressedSeen = true;
            continue;
        }
        // The first column of a kind wins. With two phone columns at 1 and 3, phone becomes 1 and
        // the header at 3 is listed as ignored.
        int *target = targets[int(column)];
        if (target && *target < 0) {
            *target = int(i);
        } else if (!cell.isEmpty()) {
            plan.ignoredColumns.append(cell);
        }
    }
    if (agrees)
        return {};
    plan.byName = true;
    plan.columns = columns;
    if (columns.name < 0 || (columns.phone < 0 && columns.chatId < 0))
        return QStringLiteral("سطر اول فایل سرستون است، اما ستون «نام» و ستون «شماره» یا «chat_id» در آن پیدا نشد؛ "
                              "ستون\u200cهای فایل: %1")
            .arg(header.join(QStringLiteral("، ")));
    return {};
}

// Checks the raw bytes for the ZIP signature, which xlsx files carry, then the decoded text for a
// null character and for a vCard opening. An empty answer means none of these was found, not that
// the text is valid CSV.
QString notCsvReason(const QByteArray &bytes, const QString &text)
{
    if (bytes.startsWith("PK\x03\x04"))
        return QStringLiteral("این فایل CSV نیست؛ فایل اکسل یا فشرده است. آن را در برنامه صفحه\u200cگسترده با قالب "
                              "«CSV UTF-8» ذخیره کنید و دوباره وارد کنید.");
    if (text.contains(QChar(0)))
        return QStringLiteral("این فایل CSV نیست؛ فایل متنی نیست و خوانده نشد.");
    const QStringView start = QStringView(text).trimmed().left(11);
    if (start.compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("این فایل CSV نیست؛ فایل vCard (مخاطبان گوشی) است. آن را با «انتخاب مخاطبین تلفن» یا "
                              "«ورود شماره\u200cها به گروه» وارد کنید.");
    return {};
}

QStringList fieldsOf(const QList<QStringView> &views)
{
    QStringList fields;
    fields.reserve(views.size());
    for (const QStringView view : views)
        fields.append(view.toString());
    return fields;
}

QString field(const QStringList &record, int position)
{
    return position < 0 ? QString() : CampaignContactsCsv::fieldOf(record, position);
}

// One name serves every row: the savepoint is released before the next row sets it again. ROLLBACK
// TO undoes the row's changes but leaves the savepoint open, so a release must follow it as well.
const QString kSavepoint = QStringLiteral("SAVEPOINT contacts_csv_row");
const QString kRelease = QStringLiteral("RELEASE contacts_csv_row");
const QString kRollbackRow = QStringLiteral("ROLLBACK TO contacts_csv_row");

// A statement of every row, kept prepared.
bool step(const CampaignContext &context, const QString &sql, QString *error = nullptr)
{
    KeptStep statement(context, sql, {});
    if (statement.run())
        return true;
    if (error)
        *error = statement.errorText();
    return false;
}

// What a stoppable import changed, on its own connection: each contact it made, and the
// details of each contact it merged as they were before its first merge.
class UndoLog
{
public:
    explicit UndoLog(const CampaignContext &context) : m_context(context) {}

    // Must run before the first chunk. The temporary table is private to the connection, and a
    // leftover of an earlier import on it is dropped first.
    bool prepare(QString *error)
    {
        QSqlQuery query(m_context.db);
        if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS temp.contacts_csv_undo")) ||
            !query.exec(QStringLiteral(
                "CREATE TEMP TABLE contacts_csv_undo (contact_id INTEGER PRIMARY KEY, created INTEGER NOT NULL, "
                "name TEXT, phone TEXT, chat_id TEXT, segment TEXT, tags TEXT, source_key TEXT, updated_at TEXT)")) ||
            !query.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM campaign_audit")) || !query.next()) {
            *error = query.lastError().text();
            return false;
        }
        // The highest audit id before the import, 0 for an empty table; undo() looks only at rows
        // above it.
        m_auditBefore = query.value(0).toLongLong();
        return true;
    }

    // Before a contact is written: a merge keeps its former details, a new one its id.
    bool note(qint64 contactId, bool merge)
    {
        // The contact id is the primary key and later inserts for it are ignored, so the first
        // note stands. If one row creates contact 90 and a later row merges into it, the note
        // keeps created=1 and undo() deletes 90 instead of restoring it. The note is written in
        // the chunk's own transaction, so a chunk rolled back takes its notes with it.
        KeptStep statement(
            m_context,
            merge ? QStringLiteral("INSERT OR IGNORE INTO temp.contacts_csv_undo "
                                   "SELECT id,0,name,phone,chat_id,segment,tags,source_key,updated_at "
                                   "FROM campaign_contacts WHERE id=?")
                  : QStringLiteral("INSERT OR IGNORE INTO temp.contacts_csv_undo(contact_id,created) VALUES(?,1)"),
            {contactId});
        return statement.run();
    }

    // Takes back every change of the import in one transaction: its audit rows, the contacts
    // it made, the former details of those it merged.
    bool undo(QString *error)
    {
        BotSql::ImmediateTransaction transaction(m_context.db);
        if (!transaction.begin()) {
            *error = transaction.errorText();
            return false;
        }
        const QVariantList before{m_auditBefore};
        // The audit rows are narrowed by id, by contact and by action, so that entries other work
        // wrote about other contacts in the meantime stay. Contacts with created=1 are deleted and
        // those with created=0 get back the details noted before their first merge; the first
        // statement that fails ends the chain.
        const bool undone =
            m_context.exec(QStringLiteral("DELETE FROM campaign_audit WHERE id>? AND contact_id IN "
                                          "(SELECT contact_id FROM temp.contacts_csv_undo) "
                                          "AND action IN ('contact_created','contact_updated')"),
                           before) &&
            m_context.exec(QStringLiteral("DELETE FROM campaign_contacts WHERE id IN "
                                          "(SELECT contact_id FROM temp.contacts_csv_undo WHERE created=1)")) &&
            m_context.exec(
                QStringLiteral("UPDATE campaign_contacts SET (name,phone,chat_id,segment,tags,source_key,updated_at)="
                               "(SELECT u.name,u.phone,u.chat_id,u.segment,u.tags,u.source_key,u.updated_at "
                               "FROM temp.contacts_csv_undo u WHERE u.contact_id=campaign_contacts.id) "
                               "WHERE id IN (SELECT contact_id FROM temp.contacts_csv_undo WHERE created=0)"));
        if (!undone || !transaction.commit()) {
            *error = undone ? transaction.errorText() : m_context.db.lastError().text();
            return false;
        }
        // The notes go only after the commit: until then they are the only record of the former
        // details.
        QSqlQuery(m_context.db).exec(QStringLiteral("DROP TABLE IF EXISTS temp.contacts_csv_undo"));
        return true;
    }

    void drop() { QSqlQuery(m_context.db).exec(QStringLiteral("DROP TABLE IF EXISTS temp.contacts_csv_undo")); }

private:
    const CampaignContext &m_context;
    qint64 m_auditBefore = 0;
};

} // namespace

Result<Plan> inspect(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<Plan>::failed(file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after a read error, so the error is asked for separately;
    // otherwise a cut-off file would pass as a short one.
    if (file.error() != QFileDevice::NoError)
        return Result<Plan>::failed(file.errorString());
    return inspectBytes(bytes);
}

Result<Plan> inspectBytes(const QByteArray &bytes)
{
    Plan plan;
    plan.bytes = bytes.size();
    plan.text = PhoneFile::detectTextEncoding(bytes);
    if (plan.text.startsWith(QChar(0xFEFF)))
        plan.text.remove(0, 1);
    const QString notCsv = notCsvReason(bytes, plan.text);
    if (!notCsv.isEmpty())
        return Result<Plan>::failed(notCsv);

    bool first = true;
    QString headerRefusal;
    const DelimitedRows::Outcome outcome = DelimitedRows::forEach(
        QStringView(plan.text), QLatin1Char(','),
        [&](const QList<QStringView> &views, int line) {
            if (first) {
                first = false;
                const QStringList record = fieldsOf(views);
                if (isHeader(record)) {
                    plan.headerLine = line;
                    headerRefusal = placeColumns(record, plan);
                    return;
                }
            }
            // Rows with too few fields count here and are rejected only in write(); broken lines
            // are not counted and go to plan.broken.
            ++plan.dataRows;
        },
        [&plan](int firstLine, int) {
            plan.broken.append({firstLine, DelimitedRows::strayQuoteReason()});
        });
    // An open quote swallows the rest of the file, so the counts mean nothing and this refusal
    // comes before the header's.
    if (!outcome.complete)
        return Result<Plan>::failed(
            QStringLiteral("ساختار CSV نامعتبر است؛ یکی از فیلدهای نقل\u200cقول\u200cشده بسته نشده است. ") +
            DelimitedRows::openQuoteSentence(outcome.openLine));
    if (!headerRefusal.isEmpty())
        return Result<Plan>::failed(headerRefusal);
    return plan;
}

QJsonObject describe(const Plan &plan)
{
    return {{QStringLiteral("rows"), plan.dataRows},
            {QStringLiteral("bytes"), plan.bytes},
            {QStringLiteral("header_line"), plan.headerLine},
            {QStringLiteral("read_by_name"), plan.byName},
            {QStringLiteral("ignored_columns"), QJsonArray::fromStringList(plan.ignoredColumns)},
            {QStringLiteral("large"), plan.dataRows > kLargeFileRows},
            {QStringLiteral("limit"), kLargeFileRows}};
}

namespace {

// One run of write(): the rows through the contact book's rules, one transaction per chunk.
// Rows are written straight into it; a row that a database failure stops takes the chunk back,
// which is then written again with a savepoint per row, so that the failing row leaves nothing
// half-written while the chunk goes on. A savepoint for every row would copy each page a row
// touches once more.
class ImportRun
{
public:
    ImportRun(const CampaignContext &context, CampaignContacts &contacts, const Plan &plan, const Options &options)
        : m_context(context), m_contacts(contacts), m_plan(plan), m_options(options), m_rejectedLines(plan.broken),
          m_rejected(int(plan.broken.size()))
    {
    }

    QJsonObject run()
    {
        // Notes are kept only when a stop flag was given; without one nothing can cancel the
        // import, and the extra write per row is spared.
        if (m_options.stop) {
            m_undo = std::make_unique<UndoLog>(m_context);
            QString error;
            if (!m_undo->prepare(&error))
                return CampaignResult::failure(QStringLiteral("ورود فایل آغاز نشد: ") + error);
        }
        DelimitedRows::forEach(
            QStringView(m_plan.text), QLatin1Char(','),
            [this](const QList<QStringView> &views, int line) { record(views, line); }, [](int, int) {});
        endChunk();
        report();
        // Chunks committed before the stop are still in the file, so rolling back the open one is
        // not enough.
        if (m_stopped)
            return undone();
        if (m_undo)
            m_undo->drop();
        return result();
    }

private:
    struct Pending
    {
        int line = 0;
        CampaignContacts::Fields fields;
    };

    void noteFailure(const QString &error)
    {
        m_lastError = error;
        m_diskFull = m_diskFull || BotSql::saysDiskFull(error);
        m_halted = m_halted || m_diskFull;
    }

    void report()
    {
        if (m_options.progress)
            m_options.progress(m_handled);
    }

    bool begin()
    {
        m_transaction = std::make_unique<BotSql::ImmediateTransaction>(m_context.db);
        if (m_transaction->begin())
            return true;
        // The lock or the file is not to be had: the rows after this one would wait for it
        // in vain.
        noteFailure(m_transaction->errorText());
        m_transaction.reset();
        m_halted = true;
        return false;
    }

    void endChunk()
    {
        // Rejections by the contact book's rules hold whether or not the chunk is committed, so
        // they are counted first. For a chunk with 480 added, 15 updated and 5 rejected, a good
        // commit adds 480 and 15 to the totals; a failed one adds 495 to the failed rows; the 5
        // are rejected either way.
        m_rejected += int(m_chunkRejected.size());
        m_rejectedLines.append(m_chunkRejected);
        m_chunkRejected.clear();
        m_chunk.clear();
        m_careful = false;
        if (!m_transaction)
            return;
        if (m_diskFull || m_stopped) {
            // SQLite may have rolled the chunk back already; it goes in any case.
            m_failed += m_diskFull ? m_chunkAdded + m_chunkUpdated : 0;
        } else if (!m_transaction->commit()) {
            m_failed += m_chunkAdded + m_chunkUpdated;
            noteFailure(m_transaction->errorText());
        } else {
            m_added += m_chunkAdded;
            m_updated += m_chunkUpdated;
        }
        m_transaction.reset();
        m_chunkAdded = m_chunkUpdated = m_chunkRows = 0;
    }

    // False only for a database failure outside a savepoint: the chunk must then be taken back.
    bool writeRow(const Pending &row, bool underSavepoint)
    {
        if (underSavepoint) {
            QString savepointError;
            // Without its savepoint the row is not tried at all. It is counted as failed here and
            // true is returned, since nothing needs taking back.
            if (!step(m_context, kSavepoint, &savepointError)) {
                ++m_failed;
                noteFailure(savepointError);
                return true;
            }
        }
        bool databaseFault = false;
        const auto noteWrite = [this](qint64 id, bool merge) { return !m_undo || m_undo->note(id, merge); };
        const QJsonObject result = m_contacts.upsertInOpenTransaction(row.fields, m_now, &databaseFault, noteWrite);
        // Outside a savepoint the fault is not counted yet: the careful rewrite meets the row
        // again and counts it then.
        if (databaseFault) {
            if (!underSavepoint)
                return false;
            step(m_context, kRollbackRow);
            ++m_failed;
            noteFailure(result.value(QStringLiteral("error")).toString());
        } else if (!result.value(QStringLiteral("ok")).toBool()) {
            // Held with the chunk, not in the totals, because a rewrite clears the list and judges
            // the row again.
            m_chunkRejected.append({row.line, result.value(QStringLiteral("error")).toString()});
        } else if (result.value(QStringLiteral("updated")).toBool()) {
            ++m_chunkUpdated;
        } else {
            ++m_chunkAdded;
        }
        if (underSavepoint)
            step(m_context, kRelease);
        return true;
    }

    // The open chunk taken back whole and written again, now row by row; false when no
    // transaction begins for it (its rows are then lost).
    bool writeChunkCarefully()
    {
        // The tallies go back to zero with the rows, or the rewrite would count them twice.
        // m_chunkRows stays, since the chunk still holds the same rows; m_careful stays set until
        // endChunk(), so the rest of the chunk is written under savepoints too.
        m_transaction->rollback();
        m_transaction.reset();
        m_chunkRejected.clear();
        m_chunkAdded = m_chunkUpdated = 0;
        m_careful = true;
        if (!begin()) {
            m_failed += int(m_chunk.size());
            m_chunk.clear();
            return false;
        }
        for (const Pending &again : std::as_const(m_chunk))
            writeRow(again, true);
        m_chunk.clear();
        return true;
    }

    void record(const QList<QStringView> &views, int line)
    {
        if (line == m_plan.headerLine || m_stopped)
            return;
        // Checked before the row is counted or written. Relaxed order is enough, as the flag
        // carries no other data with it.
        if (m_options.stop && m_options.stop->load(std::memory_order_relaxed)) {
            m_stopped = true;
            return;
        }
        // Counted before any refusal, so that the figure reaches plan.dataRows. A file of 1300
        // rows reports at 512 and 1024, and run() reports 1300 at the end.
        ++m_handled;
        if (m_handled % 512 == 0)
            report();
        // Goes straight to the totals, not through the chunk, because this refusal needs no
        // database and no rewrite would change it.
        if (views.size() < 2) {
            ++m_rejected;
            m_rejectedLines.append({line, QStringLiteral("سطر جز نام ستونی ندارد؛ شماره یا chat_id لازم است.")});
            return;
        }
        // The remaining rows are still walked so that they are counted as failed, but none is
        // tried on the database.
        if (m_halted) {
            ++m_failed;
            return;
        }
        // The transaction opens with the first row that needs it, so a file of one-field rows
        // takes no lock. All rows of a chunk share one timestamp.
        if (!m_transaction) {
            if (!begin()) {
                ++m_failed;
                return;
            }
            m_now = m_context.now();
        }
        const QStringList record = fieldsOf(views);
        const Columns &at = m_plan.columns;
        Pending row{line,
                    {field(record, at.name), field(record, at.phone), field(record, at.chatId),
                     field(record, at.segment), field(record, at.tags), QString()}};
        // The row joins m_chunk before it is written, so a rewrite includes it. After a successful
        // rewrite control goes on to the count below, as the row has been dealt with.
        if (!m_careful) {
            m_chunk.append(row);
            if (!writeRow(row, false) && !writeChunkCarefully())
                return;
        } else {
            writeRow(row, true);
        }
        // Rejected rows fill the chunk as well. A full disk closes it at once, which moves its
        // added and updated rows to the failed ones.
        if (++m_chunkRows >= m_options.chunkRows || m_diskFull)
            endChunk();
    }

    QJsonObject undone()
    {
        QString error;
        if (!m_undo->undo(&error)) {
            qWarning().noquote() << "[CampaignManager] cancelled contacts CSV import could not be undone:" << error;
            return {{QStringLiteral("ok"), false},
                    {QStringLiteral("cancelled"), true},
                    {QStringLiteral("error"),
                     QStringLiteral("ورود لغو شد، اما بازگرداندن سطرهای واردشده ناموفق بود: ") + error}};
        }
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("cancelled"), true},
                {QStringLiteral("error"), QStringLiteral("ورود لغو شد؛ هیچ مخاطبی از این فایل ذخیره نشد.")}};
    }

    QJsonObject result()
    {
        // rejected includes failed: 2 broken lines, 3 refused rows and 4 rows lost to the database
        // give rejected 9 and failed 4.
        QJsonObject result{{QStringLiteral("ok"), true},
                           {QStringLiteral("added"), m_added},
                           {QStringLiteral("updated"), m_updated},
                           {QStringLiteral("rejected"), m_rejected + m_failed},
                           {QStringLiteral("failed"), m_failed}};
        // The broken lines were put in before all others, so the list is brought back to file
        // order; lines with equal numbers keep theirs.
        std::stable_sort(m_rejectedLines.begin(), m_rejectedLines.end(),
                         [](const auto &a, const auto &b) { return a.line < b.line; });
        DelimitedRows::insertInto(result, m_rejectedLines);
        if (!m_plan.ignoredColumns.isEmpty()) {
            result.insert(QStringLiteral("ignored_columns"), QJsonArray::fromStringList(m_plan.ignoredColumns));
            result.insert(QStringLiteral("ignored_summary"),
                          QStringLiteral("ستون\u200cهای ناشناخته نادیده گرفته شد: %1")
                              .arg(m_plan.ignoredColumns.join(QStringLiteral("، "))));
        }
        if (m_failed > 0) {
            qWarning().noquote() << "[CampaignManager] contacts CSV import lost" << m_failed << "rows:" << m_lastError;
            result.insert(QStringLiteral("last_error"), m_lastError);
            // Rows the database did not take make the import no success, whatever it kept: the
            // committed chunks stay, and the operator learns why the rest did not.
            result.insert(QStringLiteral("ok"), false);
            result.insert(QStringLiteral("disk_full"), m_diskFull);
            result.insert(QStringLiteral("error"),
                          m_diskFull ? QStringLiteral("ورود کامل نشد: دیسک پر است و دیتابیس جای سطرهای بیشتری ندارد.")
                                     : QStringLiteral("ورود کامل نشد: دیتابیس سطرها را نپذیرفت: ") + m_lastError);
        }
        return result;
    }

    const CampaignContext &m_context;
    CampaignContacts &m_contacts;
    const Plan &m_plan;
    const Options &m_options;
    QList<DelimitedRows::RejectedLine> m_rejectedLines;
    int m_rejected = 0;
    int m_added = 0;
    int m_updated = 0;
    int m_failed = 0;
    qint64 m_handled = 0;
    QString m_lastError;
    bool m_diskFull = false; // a full disk ends the import: no later row would fit either
    bool m_halted = false;   // no later row is tried: the disk is full or no transaction begins
    bool m_stopped = false;
    std::unique_ptr<UndoLog> m_undo;
    std::unique_ptr<BotSql::ImmediateTransaction> m_transaction;
    QList<Pending> m_chunk; // the rows of the open chunk, for writing it again
    QList<DelimitedRows::RejectedLine> m_chunkRejected;
    bool m_careful = false; // the open chunk is being written row by row under savepoints
    int m_chunkAdded = 0;
    int m_chunkUpdated = 0;
    int m_chunkRows = 0;
    // The timestamp taken when the current chunk began, kept through a rewrite.
    QString m_now;
};

} // namespace

// Works on a plan that inspect() accepted and does not check the structure again. The caller's
// stop flag, if given, is read for each row, and contacts should write through the connection of
// context, because the transactions are opened there.
QJsonObject write(const CampaignContext &context, CampaignContacts &contacts, const Plan &plan, const Options &options)
{
    return ImportRun(context, contacts, plan, options).run();
}

} // namespace ContactsCsvImport
