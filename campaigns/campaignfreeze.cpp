#include "campaignfreeze.h"

#include "base/backgroundthread.h"
#include "base/messagelength.h"
#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaigneligibility.h"
#include "campaignphone.h"
#include "campaignrecords.h"
#include "campaignschema.h"
#include "campaigntemplates.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>
#include <atomic>
#include <memory>
#include <sqlite3.h>
#include <utility>

namespace {

// The stored media pair is usable: both empty, or a known type with a file at the path.
bool mediaPairValid(const QString &type, const QString &path)
{
    const bool noType = type.trimmed().isEmpty();
    const bool noPath = path.trimmed().isEmpty();
    if (noType != noPath)
        return false;
    if (noPath)
        return true;
    return CampaignRecords::isMediaType(type) && QFileInfo(path).isFile();
}

// The first value of the statement's first row; a failed statement counts 0.
qint64 countOf(const CampaignContext &context, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(context.db);
    if (!BotSql::run(query, sql, values) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

CampaignFreeze::Outcome refused()
{
    return {};
}

CampaignFreeze::Outcome failed(const QString &error)
{
    qWarning().noquote() << "[CampaignManager] SQL:" << error;
    CampaignFreeze::Outcome outcome;
    outcome.error = error;
    return outcome;
}

CampaignFreeze::Outcome stopped()
{
    CampaignFreeze::Outcome outcome;
    outcome.stopped = true;
    return outcome;
}

// Rows of one insert. The campaign's own values are bound once for all its rows (?1 to ?4),
// each row's own after them: the highest parameter stays below 999, as SQLite builds of every
// age accept.
constexpr int kChunk = 100;

// The parameters of each row: its contact, message, chat and key, and its caption when the
// campaign's caption is rendered for each recipient.
int valuesPerRow(bool captionPerRow)
{
    return captionPerRow ? 5 : 4;
}

QString insertFor(int rows, bool captionPerRow)
{
    QStringList groups;
    const int each = valuesPerRow(captionPerRow);
    for (int i = 0; i < rows; ++i) {
        const int first = 5 + i * each;
        groups << QStringLiteral("(?1,?%1,'pending',?%2,?2,?3,?%3,?%4,?%4,?%5,0,0)")
                      .arg(first)
                      .arg(first + 1)
                      .arg(captionPerRow ? first + 4 : 4)
                      .arg(first + 2)
                      .arg(first + 3);
    }
    // OR FAIL: a row refused leaves the rows before it in place, and the freeze then rolls its whole
    // transaction back. An insert that could abort halfway would instead keep a statement
    // journal, a copy of every page each chunk changes, for a rollback of its own.
    return QStringLiteral("INSERT OR FAIL INTO campaign_queue(campaign_id,contact_id,status,message_snapshot,"
                          "media_type_snapshot,media_path_snapshot,media_caption_snapshot,chat_id_snapshot,"
                          "delivery_chat_id,recipient_key,account_id,endpoint_id) VALUES") +
           groups.join(QLatin1Char(','));
}

// A recipient with the texts of its queue row.
struct Row
{
    CampaignEligibility::Recipient recipient;
    QByteArray message;
    QByteArray caption; // empty when the campaign has none
};

// Renders each recipient's texts, on the thread that reads the recipients.
class RowTexts
{
public:
    RowTexts(const QString &body, const QString &caption)
        : m_body(body.toUtf8()), m_caption(caption.toUtf8()), m_hasCaption(!caption.isEmpty())
    {
    }

    Row of(CampaignEligibility::Recipient &&recipient) const
    {
        Row row{std::move(recipient), {}, {}};
        row.message = m_body.render(row.recipient.name);
        if (m_hasCaption)
            row.caption = m_caption.render(row.recipient.name);
        return row;
    }
    bool hasCaption() const { return m_hasCaption; }

private:
    const CampaignMessageTemplate m_body, m_caption;
    const bool m_hasCaption;
};

} // namespace

namespace {

// The queue rows of the accepted recipients, in statements of kChunk rows prepared once (and
// the tail's once), written as the recipients come. Values are bound on SQLite's handle: Qt's
// layer looks each of the parameters up by name.
class QueueWriter
{
public:
    QueueWriter(const CampaignContext &context, qint64 campaignId, const QString &mediaType, const QString &mediaPath,
                bool captionPerRow)
        : m_context(context), m_campaignId(campaignId), m_mediaType(mediaType.toUtf8()),
          m_mediaPath(mediaPath.toUtf8()), m_captionPerRow(captionPerRow)
    {
        m_pending.reserve(kChunk);
    }

    // False, with error(), when a statement failed; the rows are then not all written.
    bool add(Row &&row)
    {
        m_pending.append(std::move(row));
        return m_pending.size() < kChunk || flush();
    }
    // Writes what is still pending.
    bool flush()
    {
        if (m_pending.isEmpty())
            return true;
        const int rows = int(m_pending.size());
        std::unique_ptr<HandleStatement> &insert = rows == kChunk ? m_full : m_tail;
        if (!insert || (rows != kChunk && rows != m_tailRows)) {
            if (rows != kChunk)
                m_tailRows = rows;
            insert = std::make_unique<HandleStatement>(m_context.db, insertFor(rows, m_captionPerRow));
            if (!insert->prepared()) {
                m_error = insert->errorText();
                return false;
            }
        }
        // The texts are bound in place: they live until the chunk is written.
        insert->bind(1, m_campaignId);
        insert->bindUtf8InPlace(2, m_mediaType);
        insert->bindUtf8InPlace(3, m_mediaPath);
        insert->bindUtf8InPlace(4, QByteArrayView(""));
        int parameter = 5;
        for (const Row &row : std::as_const(m_pending)) {
            insert->bind(parameter++, row.recipient.contactId);
            insert->bindUtf8InPlace(parameter++, row.message);
            insert->bindUtf8InPlace(parameter++, row.recipient.chat);
            insert->bindUtf8InPlace(parameter++, row.recipient.key);
            if (m_captionPerRow)
                insert->bindUtf8InPlace(parameter++, row.caption);
        }
        const bool done = insert->step() == SQLITE_DONE;
        if (!done)
            m_error = insert->errorText();
        insert->reset();
        m_pending.clear();
        if (done)
            m_written += rows;
        return done;
    }
    qint64 written() const { return m_written; }
    QString error() const { return m_error; }

private:
    const CampaignContext &m_context;
    const qint64 m_campaignId;
    const QByteArray m_mediaType, m_mediaPath;
    const bool m_captionPerRow;
    std::unique_ptr<HandleStatement> m_full;
    std::unique_ptr<HandleStatement> m_tail;
    int m_tailRows = 0;
    QList<Row> m_pending;
    qint64 m_written = 0;
    QString m_error;
};

// The recipients handed from the reading thread to the writing one, a batch at a time.
struct Handoff
{
    static constexpr int kBatch = 1024;

    QMutex lock;
    QWaitCondition ready;
    QList<QList<Row>> batches;
    bool ended = false;
    std::atomic<bool> abandoned{false}; // the writer stopped: the reader ends its scan
    std::atomic<qint64> read{0};

    void push(QList<Row> &&batch, bool last)
    {
        QMutexLocker locker(&lock);
        if (!batch.isEmpty())
            batches.append(std::move(batch));
        ended = ended || last;
        ready.wakeOne();
    }
    // The batches come so far; ended when the reader has finished and all were taken.
    QList<QList<Row>> take(bool *end)
    {
        QMutexLocker locker(&lock);
        while (batches.isEmpty() && !ended)
            ready.wait(&lock);
        *end = ended;
        return std::exchange(batches, {});
    }
};

} // namespace

namespace CampaignFreeze {

LongestMessage::LongestMessage(const QString &body)
    : m_body(body), m_bodyUtf8(body.toUtf8()), m_personalised(body.contains(QLatin1String("{name}")))
{
}

QString LongestMessage::judged(const QByteArray &name) const
{
    const QString refusal = MessageLength::tooLongText(QString::fromUtf8(::renderCampaignMessage(m_bodyUtf8, name)));
    return refusal.isEmpty() ? refusal : QStringLiteral("برای «%1»: %2").arg(QString::fromUtf8(name), refusal);
}

void LongestMessage::note(const QByteArray &name)
{
    if (!m_personalised || !m_refusal.isEmpty())
        return;
    if (name.contains('{'))
        m_refusal = judged(name);
    if (!m_any || name.size() > m_longest.size())
        m_longest = name;
    m_any = true;
}

QString LongestMessage::refusal() const
{
    if (!m_personalised || !m_any)
        return MessageLength::tooLongText(m_body);
    return m_refusal.isEmpty() ? judged(m_longest) : m_refusal;
}

QString longestMessageRefusal(const QString &body, const QList<CampaignEligibility::Recipient> &recipients)
{
    LongestMessage longest(body);
    for (const CampaignEligibility::Recipient &recipient : recipients)
        longest.note(recipient.name);
    return longest.refusal();
}

namespace {

// The draft as a freeze reads it again: the content its rows carry and the campaign whose
// audience it takes.
struct Draft
{
    QString body;
    QString mediaType;
    QString mediaPath;
    QString caption;
    CampaignEligibility::Campaign campaign;
};

// The draft read again, still an unapproved draft, with its connections, content and media
// checked; false when the rules refuse it.
bool readDraft(const CampaignContext &context, qint64 campaignId, Draft *draft)
{
    QSqlQuery row(context.db);
    if (!BotSql::run(row,
                     QStringLiteral("SELECT body,target_segment,media_type,media_path,media_caption,connection_mode,"
                                    "frequency_cap_days FROM campaigns WHERE id=? AND status='draft' AND approved=0"),
                     {campaignId}) ||
        !row.next())
        return false;
    CampaignEligibility::Campaign &campaign = draft->campaign;
    draft->body = row.value(0).toString();
    campaign.id = campaignId;
    campaign.segment = row.value(1).toString();
    draft->mediaType = row.value(2).toString();
    draft->mediaPath = row.value(3).toString();
    draft->caption = row.value(4).toString();
    campaign.mode = row.value(5).toString().trimmed().toLower();
    campaign.frequencyDays = qMax(0, row.value(6).toInt());
    campaign.withMedia = !draft->mediaPath.trimmed().isEmpty();
    row.finish();

    if (campaign.mode == QLatin1String("selected") &&
        countOf(context, QStringLiteral("SELECT COUNT(*) FROM campaign_connections WHERE campaign_id=? AND enabled=1"),
                {campaignId}) < 1)
        return false;
    if (draft->body.trimmed().isEmpty() && draft->mediaPath.trimmed().isEmpty())
        return false;
    if (!mediaPairValid(draft->mediaType, draft->mediaPath))
        return false;
    if (!campaign.withMedia)
        return true;
    if (campaign.mode == QLatin1String("users"))
        return false;
    const QString usableBot =
        QStringLiteral("ca.provider_type='rubika_bot_api' AND ca.status='verified' AND "
                       "COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=ca.id),1)=1");
    const qint64 bots =
        campaign.mode == QLatin1String("selected")
            ? countOf(context,
                      QStringLiteral("SELECT COUNT(*) FROM communication_accounts ca JOIN campaign_connections cc "
                                     "ON cc.account_id=ca.id AND cc.campaign_id=? AND cc.enabled=1 WHERE ") +
                          usableBot,
                      {campaignId})
            : countOf(context, QStringLiteral("SELECT COUNT(*) FROM communication_accounts ca WHERE ") + usableBot, {});
    return bots >= 1;
}

// How the reading of the audience ended: its count (or failure) and whether a row of it could
// not be written.
struct Reading
{
    Result<CampaignEligibility::Count> counted = Result<CampaignEligibility::Count>::failed(QString());
    CampaignEligibility::Failure failure = CampaignEligibility::Failure::None;
    bool writeFailed = false;
};

using Take = std::function<bool(Row &&)>;

// The audience read on the freeze's own connection, each recipient taken as it is found.
void readHere(const CampaignContext &context, const CampaignEligibility::Campaign &campaign, const Watch &watch,
              qint64 selected, const RowTexts &texts, const Take &take, Reading *reading)
{
    CampaignEligibility::Watch scan;
    scan.stop = watch.stop;
    scan.expectedRows = selected;
    if (watch.progress)
        scan.read = [&watch, selected](qint64 read) { watch.progress(Stage::Reading, read, qMax(read, selected)); };
    scan.accept = [&](CampaignEligibility::Recipient &&recipient) {
        if (take(texts.of(std::move(recipient))))
            return true;
        reading->writeFailed = true;
        return false;
    };
    reading->counted = CampaignEligibility(context).count(campaign, true, &reading->failure, false, &scan);
}

// The reading thread's side of readBeside: the scan on a read-only connection of its own, the
// rows' texts rendered, handed over a batch at a time.
void scanOnReader(const CampaignContext &context, const CampaignEligibility::Campaign &campaign, const Watch &watch,
                  qint64 selected, const RowTexts &texts, Handoff &handoff, Reading *reading)
{
    const QString name =
        QStringLiteral("Korvane_CampaignFreezeReader_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(watch.readerFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            reading->counted = Result<CampaignEligibility::Count>::failed(db.lastError().text());
            reading->failure = CampaignEligibility::Failure::Audience;
        } else {
            CampaignContext readerFrame;
            readerFrame.clock = context.clock;
            readerFrame.setConnection(db);
            QList<Row> batch;
            batch.reserve(Handoff::kBatch);
            CampaignEligibility::Watch scan;
            scan.stop = watch.stop;
            scan.expectedRows = selected;
            scan.read = [&handoff](qint64 read) { handoff.read.store(read, std::memory_order_relaxed); };
            scan.accept = [&](CampaignEligibility::Recipient &&recipient) {
                batch.append(texts.of(std::move(recipient)));
                if (batch.size() >= Handoff::kBatch) {
                    handoff.push(std::exchange(batch, {}), false);
                    batch.reserve(Handoff::kBatch);
                }
                return !handoff.abandoned.load(std::memory_order_relaxed);
            };
            reading->counted = CampaignEligibility(readerFrame).count(campaign, true, &reading->failure, false, &scan);
            readerFrame.setConnection(QSqlDatabase());
            handoff.push(std::move(batch), true);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    handoff.push({}, true);
}

// The audience read on a second, read-only connection on a thread of its own while this one
// writes what it has read. The caller holds this connection's write lock and this freeze has
// written nothing yet, so the reader's view is the one this transaction began from, and stays
// so: no other connection can commit before this one does. reportWriting tells the rows
// written once the scan is over.
void readBeside(const CampaignContext &context, const CampaignEligibility::Campaign &campaign, const Watch &watch,
                qint64 selected, const RowTexts &texts, const Take &take,
                const std::function<void(qint64 total)> &reportWriting, const std::function<qint64()> &written,
                Reading *reading)
{
    Handoff handoff;
    QThread *reader = QThread::create([&] {
        BackgroundThread::yieldToTheWindowThread();
        scanOnReader(context, campaign, watch, selected, texts, handoff, reading);
    });
    reader->setObjectName(QStringLiteral("CampaignFreezeReader"));
    reader->start();
    bool end = false;
    while (!end) {
        QList<QList<Row>> batches = handoff.take(&end);
        if (end) {
            // The scan is over: what is left is the writing of the rows still in hand.
            reader->wait();
            if (watch.progress) {
                const qint64 read = handoff.read.load(std::memory_order_relaxed);
                watch.progress(Stage::Reading, read, qMax(read, selected));
            }
        }
        const qint64 total = end && reading->counted.ok() ? reading->counted.value().eligible : selected;
        for (QList<Row> &batch : batches) {
            for (Row &row : batch) {
                if (reading->writeFailed || watch.stopped())
                    break;
                const qint64 before = written();
                if (!take(std::move(row)))
                    reading->writeFailed = true;
                else if (end && written() != before)
                    reportWriting(total);
            }
        }
        if (reading->writeFailed || watch.stopped())
            handoff.abandoned = true;
        if (watch.progress && !end) {
            const qint64 read = handoff.read.load(std::memory_order_relaxed);
            watch.progress(Stage::Reading, read, qMax(read, selected));
        }
    }
    delete reader;
}

// The draft made approved with its audit row, once its rows are all written.
Outcome approve(const CampaignContext &context, const CampaignEligibility::Campaign &campaign, qint64 count)
{
    if (!context.exec(QStringLiteral("UPDATE campaigns SET approved=1,status='approved' WHERE id=? AND status='draft' "
                                     "AND approved=0"),
                      {campaign.id}) ||
        context.changes() != 1)
        return refused();
    QString auditError;
    if (!CampaignAudit::write(context, campaign.id, 0, QStringLiteral("campaign_approved"),
                              QStringLiteral("audience snapshot size=%1;mode=%2;frequency_days=%3")
                                  .arg(count)
                                  .arg(campaign.mode)
                                  .arg(campaign.frequencyDays),
                              &auditError))
        return failed(auditError);
    Outcome outcome;
    outcome.approved = true;
    outcome.queued = count;
    return outcome;
}

} // namespace

Outcome run(const CampaignContext &context, qint64 campaignId, int expectedEligible, const Watch &watch)
{
    Draft draft;
    if (!readDraft(context, campaignId, &draft))
        return refused();
    const CampaignEligibility::Campaign &campaign = draft.campaign;

    // The selected contacts: the reading stage's total, and the room its scan makes at once.
    const qint64 selected = countOf(
        context, QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND enabled=1"),
        {campaignId});
    if (watch.stopped())
        return stopped();

    // Every row written here is pending: the trigger that counts sent rows is left out while
    // they are written.
    CampaignSchema::UnsentQueueInserts unsent(context);
    if (QString error; !unsent.begin(&error))
        return failed(error);
    // The recipients are written as they are found; a count other than the one expected, or a
    // message too long for one of them, refuses at the end, and the caller rolls back.
    const RowTexts texts(draft.body, draft.caption);
    QueueWriter writer(context, campaignId, draft.mediaType, draft.mediaPath, texts.hasCaption());
    LongestMessage longest(draft.body);
    const Take take = [&](Row &&row) {
        longest.note(row.recipient.name);
        return writer.add(std::move(row));
    };
    const auto reportWriting = [&watch, &writer](qint64 total) {
        if (watch.progress)
            watch.progress(Stage::Writing, writer.written(), qMax(writer.written(), total));
    };
    Reading reading;
    if (watch.readerFile.isEmpty())
        readHere(context, campaign, watch, selected, texts, take, &reading);
    else
        readBeside(
            context, campaign, watch, selected, texts, take, reportWriting, [&writer] { return writer.written(); },
            &reading);
    if (reading.writeFailed)
        return watch.stopped() ? stopped() : failed(writer.error());
    if (reading.failure == CampaignEligibility::Failure::Stopped || watch.stopped())
        return stopped();
    if (!reading.counted.ok())
        return failed(reading.counted.error());
    const qint64 count = reading.counted.value().eligible;
    if (count == 0 || (expectedEligible >= 0 && expectedEligible != count))
        return refused();
    // Each recipient's message must go as one message of the service.
    if (!longest.refusal().isEmpty())
        return refused();
    if (!writer.flush())
        return watch.stopped() ? stopped() : failed(writer.error());
    reportWriting(count);
    if (watch.stopped())
        return stopped();
    if (QString error; !unsent.end(&error))
        return failed(error);
    return approve(context, campaign, count);
}

bool keepCanonicalPhones(const CampaignContext &context, const Watch &watch, QString *error)
{
    // Batches short enough that the window's own writes wait for one only briefly.
    constexpr int kBatch = 2000;
    const qint64 missing =
        countOf(context, QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE phone_canonical IS NULL"), {});
    if (missing == 0)
        return true;
    qint64 done = 0;
    qint64 after = 0;
    HandleStatement pick(context.db, QStringLiteral("SELECT id,phone FROM campaign_contacts WHERE phone_canonical IS "
                                                    "NULL AND id>? ORDER BY id LIMIT %1")
                                         .arg(kBatch));
    HandleStatement keep(context.db, QStringLiteral("UPDATE campaign_contacts SET phone_canonical=? WHERE id=?"));
    if (!pick.prepared() || !keep.prepared()) {
        *error = pick.prepared() ? keep.errorText() : pick.errorText();
        return false;
    }
    for (;;) {
        if (watch.stopped())
            return true;
        BotSql::ImmediateTransaction transaction(context.db);
        if (!transaction.begin()) {
            *error = transaction.errorText();
            return false;
        }
        pick.bind(1, after);
        QList<std::pair<qint64, QString>> batch;
        const StatementRow row = pick.row();
        int step = SQLITE_DONE;
        while ((step = pick.step()) == SQLITE_ROW)
            batch.append({row.integer(0), CampaignPhone::normalizeCampaignPhone(row.text(1))});
        pick.reset();
        if (step != SQLITE_DONE) {
            *error = pick.errorText();
            return watch.stopped();
        }
        if (batch.isEmpty())
            return transaction.commit() || watch.stopped();
        for (const auto &[id, canonical] : batch) {
            keep.bind(1, canonical);
            keep.bind(2, id);
            if (keep.step() != SQLITE_DONE) {
                *error = keep.errorText();
                return watch.stopped();
            }
            keep.reset();
        }
        if (!transaction.commit()) {
            *error = transaction.errorText();
            return false;
        }
        after = batch.constLast().first;
        done += batch.size();
        if (watch.progress)
            watch.progress(Stage::Preparing, done, qMax(done, missing));
    }
}

} // namespace CampaignFreeze
