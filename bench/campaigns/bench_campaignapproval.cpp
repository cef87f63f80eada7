// The window's approval of a campaign of 200,000 and of 1,000,000 contacts (two endpoints each
// over 5 bot accounts, every contact selected, phones kept in canonical form as the imports keep
// them): CampaignManager::startApproval to its approvalFinished, with the longest stretch the
// window thread's event loop went without turning while it ran, beside an expert's plain SQLite
// C-API program doing the same work on a copy of the same file taken just before. Both must
// store the same result: a digest of the queue rows, the campaign's state and its audit rows
// (times left out) is compared.
//   bench_campaignapproval [--contacts 200000,1000000] [--runs 3]
// BENCH_SPLIT=1 prints the expert's read, inserts and commit; BENCH_KEEP=<folder> keeps the
// expert's approved file there; BENCH_STALL_STACKS=1 prints the window thread's stack whenever its
// event loop has not turned for 20 ms (and every 10 ms more while it still has not), the stages as
// they begin and the window connection's statements with their own time.
// Pin it to one core (taskset -c N): the worker and the window thread then share that core.
#include "bench/eventloopgap.h"
#include "campaignbench.h"
#include "campaigns/campaignmanager.h"
#include "campaigns/campaignsendpolicy.h"
#include "campaigns/campaigntemplates.h"
#include "database/statementrows.h"
#include "database/walcheckpointer.h"
#include "phones/phonenumber.h"
#include "replay/statementreplay.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <memory>
#include <pthread.h>
#include <sqlite3.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Only the outcome is returned. The error text stays on the connection, where expertApprove reads
// it with sqlite3_errmsg.
bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The contacts, as an import leaves them (the canonical phone kept), with two active endpoints
// each over the bots, on the program's own connection.
bool fill(sqlite3 *db, const QList<qint64> &bots, int contacts)
{
    sqlite3_stmt *contact = nullptr;
    sqlite3_stmt *endpoint = nullptr;
    // The chain stops at the first failure, which leaves the later statement null. Finalizing a
    // null statement does nothing, so the end of the function needs no separate error path.
    bool ok = exec(db, "BEGIN") &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO campaign_contacts(name,phone,phone_canonical,chat_id,segment) "
                                 "VALUES(?,?,?,'','all')",
                                 -1, &contact, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) "
                                 "VALUES(?,?,?,'active')",
                                 -1, &endpoint, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < contacts; ++i) {
        const QByteArray name = QStringLiteral("مخاطب %1").arg(i).toUtf8();
        // The index is padded to seven digits, so contact 42 gets +989120000042 and the phones
        // stay distinct up to ten million contacts. Distinct phones matter because expertApprove
        // drops recipients whose key repeats.
        const QString phone = QStringLiteral("+98912%1").arg(i, 7, 10, QLatin1Char('0'));
        const QByteArray phoneUtf8 = phone.toUtf8();
        const QByteArray canonical = Phones::e164(phone).toUtf8();
        // SQLITE_STATIC makes SQLite keep the pointer without copying. The byte arrays live until
        // the end of this pass, after the step, and new values are bound before the next one.
        sqlite3_bind_text(contact, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(contact, 2, phoneUtf8.constData(), int(phoneUtf8.size()), SQLITE_STATIC);
        sqlite3_bind_text(contact, 3, canonical.constData(), int(canonical.size()), SQLITE_STATIC);
        ok = sqlite3_step(contact) == SQLITE_DONE;
        sqlite3_reset(contact);
        // The id is read before the endpoint inserts, which would replace the connection's last
        // row id.
        const qint64 id = sqlite3_last_insert_rowid(db);
        for (int e = 0; ok && e < 2; ++e) {
            // Contact 7 gets the chats u07x0 and u07x1. The u0 prefix is one of those the bot
            // route in expertApprove accepts; without it these contacts would have no chat to send
            // to.
            const QByteArray chat = QStringLiteral("u0%1x%2").arg(id).arg(e).toUtf8();
            sqlite3_bind_int64(endpoint, 1, id);
            // Neighbouring accounts are used, wrapping at the end: with five bots, the contact at
            // index 4 gets the bots at positions 4 and 0, so its two endpoints are on different
            // accounts.
            sqlite3_bind_int64(endpoint, 2, bots.at((i + e) % bots.size()));
            sqlite3_bind_text(endpoint, 3, chat.constData(), int(chat.size()), SQLITE_STATIC);
            ok = sqlite3_step(endpoint) == SQLITE_DONE;
            sqlite3_reset(endpoint);
        }
    }
    sqlite3_finalize(contact);
    sqlite3_finalize(endpoint);
    return ok && exec(db, "COMMIT");
}

// The queue rows, the campaign's state and the approval's audit rows (times left out).
QByteArray approvalDigest(sqlite3 *db, qint64 campaign)
{
    // The rows are read in id order but the queue ids themselves are not hashed, so both programs
    // must queue the same recipients in the same order, whatever ids the rows received.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray id = QByteArray::number(campaign);
    for (const QByteArray &sql :
         {"SELECT campaign_id,contact_id,status,message_snapshot,media_type_snapshot,media_path_snapshot,"
          "media_caption_snapshot,chat_id_snapshot,delivery_chat_id,recipient_key,account_id,endpoint_id,attempts,"
          "assigned_account_id,auto_retry_count,created_at FROM campaign_queue WHERE campaign_id=" +
              id + " ORDER BY id",
          "SELECT status,approved FROM campaigns WHERE id=" + id,
          "SELECT campaign_id,contact_id,action,detail,rate_limit_event FROM campaign_audit WHERE campaign_id=" + id +
              " ORDER BY id"}) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // The type goes into the hash ahead of the bytes, so a NULL and an empty text give
                // different digests. It is read first because fetching a number as a blob converts
                // the value.
                hash.addData(QByteArray::number(sqlite3_column_type(s, c)) + ':');
                hash.addData(
                    QByteArrayView(static_cast<const char *>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c)));
                // The separators keep the borders between values: without them the columns
                // "ab","c" and "a","bc" would add the same text bytes. A second separator closes
                // each row.
                hash.addData("\x1f");
            }
            hash.addData("\x1e");
        }
        sqlite3_finalize(s);
    }
    // Sixteen hex digits are the first 64 bits of the hash, enough for telling two results apart
    // here.
    return hash.result().toHex().left(16);
}

// The value is copied into a QString, so it outlives the next step or the finalize of the
// statement. A NULL column has zero bytes and comes out as an empty string.
QString text(sqlite3_stmt *s, int c)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
}

// The approval as an expert writes it on the C API: one IMMEDIATE transaction; the draft's
// row; its routes; its recipients in one SELECT with the kept canonical phone; keys,
// de-duplication and the rendered texts in C++ (the program's own two functions, so that the
// texts are the same); 100-row INSERTs prepared once; the state change and the audit row.
double expertApprove(sqlite3 *db, qint64 campaign, qint64 *rows, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    // The error text is taken before the ROLLBACK, which would overwrite it on the connection. The
    // caller recognises a failure by the filled error string; the returned -1 is only a
    // placeholder time.
    const auto fail = [&](const char *what) {
        *error = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        exec(db, "ROLLBACK");
        return -1.0;
    };
    // IMMEDIATE takes the write lock at the start, so no other connection can change the draft or
    // its audience between the reads and the inserts.
    if (!exec(db, "BEGIN IMMEDIATE"))
        return fail("begin");
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT body,target_segment,media_type,media_path,media_caption,lower(trim(connection_mode)),"
                       "max(0,frequency_cap_days) FROM campaigns WHERE id=? AND status='draft' AND approved=0",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, campaign);
    // No row means the campaign does not exist, is no longer a draft or is already approved, and
    // nothing has been written yet.
    if (sqlite3_step(s) != SQLITE_ROW)
        return fail("draft");
    const QString body = text(s, 0), segment = text(s, 1), caption = text(s, 4), mode = text(s, 5);
    const QByteArray mediaType = text(s, 2).toUtf8(), mediaPath = text(s, 3).toUtf8();
    const int days = sqlite3_column_int(s, 6);
    sqlite3_finalize(s);
    // The steps below handle just this one kind of draft. Any other would need media, mode or cap
    // rules that are not written here, and the two digests could not be compared fairly.
    if (mode != QLatin1String("pool") || !mediaPath.isEmpty() || days != 0)
        return fail("the world's draft is a text campaign in mode pool without a cap");

    QList<qint64> bots, others;
    // The second column is 1 for a bot account and 0 for a personal one, which sorts the ids into
    // the two lists. An account without a policy row counts as enabled through the COALESCE.
    sqlite3_prepare_v2(db,
                       "SELECT ca.id,ca.provider_type='rubika_bot_api' FROM communication_accounts ca WHERE "
                       "COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=ca.id),1)=1 AND "
                       "((ca.provider_type='rubika_bot_api' AND ca.status='verified') OR "
                       "(ca.provider_type='rubika_user_account' AND ca.status='verified' AND "
                       "ca.transport_state='connected' AND ca.desired_state='online')) ORDER BY ca.id",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        (sqlite3_column_int(s, 1) ? bots : others).append(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    // Ids 3, 4 and 5 become "3,4,5" for an IN list. They are integers read from the database, so
    // they can be placed in the SQL text without quoting.
    const auto list = [](const QList<qint64> &ids) {
        QByteArray joined;
        for (const qint64 id : ids)
            joined += (joined.isEmpty() ? "" : ",") + QByteArray::number(id);
        return joined;
    };
    // With personal account 6 and bots 1 and 2 this becomes "e.account_id IN (6) OR (e.account_id
    // IN (1,2) AND substr(...) IN (...))". Only the bot part checks the chat id's prefix. An empty
    // list adds no condition, and two empty lists end the approval.
    QByteArray routes;
    if (!others.isEmpty())
        routes += "e.account_id IN (" + list(others) + ")";
    if (!bots.isEmpty())
        routes += QByteArray(routes.isEmpty() ? "" : " OR ") + "(e.account_id IN (" + list(bots) +
                  ") AND substr(e.remote_chat_id,1,2) IN ('u0','g0','c0'))";
    if (routes.isEmpty())
        return fail("no route");
    // Of the usable endpoints the one with the highest id wins, so for the contacts made by fill
    // it is the second, such as u07x1. Without one the contact's own chat id is used, and if that
    // is empty too the result is NULL.
    const QByteArray chat = "COALESCE(NULLIF((SELECT e.remote_chat_id FROM contact_endpoints e WHERE "
                            "e.contact_id=c.id AND e.status='active' AND e.remote_chat_id<>'' AND (" +
                            routes + ") ORDER BY e.id DESC LIMIT 1),''),NULLIF(c.chat_id,''))";
    // Numbered parameters are used because the segment appears twice: ?2 is bound once, and the
    // value 'all' switches the segment filter off.
    if (sqlite3_prepare_v2(db,
                           "SELECT c.id,c.name,trim(" + chat +
                               "),c.phone_canonical FROM campaign_audience_members am JOIN campaign_contacts c ON "
                               "c.id=am.contact_id WHERE am.campaign_id=?1 AND am.enabled=1 AND c.suppressed=0 AND "
                               "(?2='all' OR c.segment=?2) ORDER BY c.id",
                           -1, &s, nullptr) != SQLITE_OK)
        return fail("recipients");
    sqlite3_bind_int64(s, 1, campaign);
    const QByteArray segmentUtf8 = segment.toUtf8();
    sqlite3_bind_text(s, 2, segmentUtf8.constData(), int(segmentUtf8.size()), SQLITE_STATIC);
    // The rows own their bytes, because SQLite's column memory is gone after the next step, and
    // the inserts later bind these buffers without copying them.
    struct Row
    {
        qint64 contact;
        QByteArray message, chat, key;
    };
    std::vector<Row> accepted;
    QSet<QString> taken;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Zero bytes covers both NULL and an empty text: the contact has no chat to send to and is
        // left out of the queue.
        if (sqlite3_column_bytes(s, 2) == 0)
            continue;
        const QString chatId = text(s, 2);
        const QString key = CampaignSendPolicy::recipientKeyOfCanonical(chatId, text(s, 3));
        // Rows arrive in contact id order, so of several contacts with the same key the one with
        // the lowest id is kept. An empty key is skipped as well.
        if (key.isEmpty() || taken.contains(key))
            continue;
        taken.insert(key);
        accepted.push_back({sqlite3_column_int64(s, 0), renderCampaignMessage(body, text(s, 1)).toUtf8(),
                            chatId.toUtf8(), key.toUtf8()});
    }
    sqlite3_finalize(s);
    // This share covers the transaction's start, the draft, the routes and the recipients,
    // including de-duplication and the rendering of the texts.
    const double readMs = timer.nsecsElapsed() / 1e6;
    if (accepted.empty())
        return fail("no recipients");
    // Each row has nine placeholders, so a full statement takes 900 parameters. A larger chunk
    // must still fit SQLite's limit on parameters per statement.
    constexpr int kChunk = 100;
    const auto statementFor = [](int n) {
        QByteArray sql = "INSERT INTO campaign_queue(campaign_id,contact_id,status,message_snapshot,"
                         "media_type_snapshot,media_path_snapshot,media_caption_snapshot,chat_id_snapshot,"
                         "delivery_chat_id,recipient_key,account_id,endpoint_id) VALUES";
        for (int i = 0; i < n; ++i)
            sql += QByteArray(i ? "," : "") + "(?,?,'pending',?,?,?,?,?,?,?,0,0)";
        return sql;
    };
    sqlite3_stmt *full = nullptr;
    sqlite3_stmt *tail = nullptr;
    sqlite3_prepare_v2(db, statementFor(kChunk).constData(), -1, &full, nullptr);
    for (size_t start = 0; start < accepted.size(); start += kChunk) {
        const int n = int(std::min<size_t>(kChunk, accepted.size() - start));
        sqlite3_stmt *insert = full;
        // Only the last chunk can be short, so the second statement is prepared at most once: 250
        // recipients make two full inserts and one of 50 rows, while 200,000 need no short one.
        if (n < kChunk) {
            sqlite3_prepare_v2(db, statementFor(n).constData(), -1, &tail, nullptr);
            insert = tail;
        }
        // The parameter number runs on across all rows of the chunk, so the binds must follow the
        // order of the placeholders in statementFor exactly. Row 2 of a chunk starts at parameter
        // 10.
        int p = 1;
        for (int i = 0; i < n; ++i) {
            const Row &row = accepted[start + i];
            sqlite3_bind_int64(insert, p++, campaign);
            sqlite3_bind_int64(insert, p++, row.contact);
            sqlite3_bind_text(insert, p++, row.message.constData(), int(row.message.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, p++, mediaType.constData(), int(mediaType.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, p++, mediaPath.constData(), int(mediaPath.size()), SQLITE_STATIC);
            // The caption is stored as an empty text and not as NULL. The difference counts, since
            // approvalDigest hashes each column's type.
            sqlite3_bind_text(insert, p++, "", 0, SQLITE_STATIC);
            // The same chat id is bound twice, once for chat_id_snapshot and once for
            // delivery_chat_id.
            sqlite3_bind_text(insert, p++, row.chat.constData(), int(row.chat.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, p++, row.chat.constData(), int(row.chat.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, p++, row.key.constData(), int(row.key.size()), SQLITE_STATIC);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            return fail("insert");
        // The reset makes the statement ready for the next chunk. Its bindings still point into
        // the accepted rows, which must therefore stay unchanged until the inserts are done.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(full);
    sqlite3_finalize(tail);
    Q_UNUSED(caption);
    // The condition on the draft state is repeated, and exactly one changed row is required, so an
    // approval that did not change the state is rolled back together with its queue rows.
    const QByteArray update =
        "UPDATE campaigns SET approved=1,status='approved' WHERE id=" + QByteArray::number(campaign) +
        " AND status='draft' AND approved=0";
    if (!exec(db, update.constData()) || sqlite3_changes(db) != 1)
        return fail("update");
    sqlite3_prepare_v2(db,
                       "INSERT INTO campaign_audit(campaign_id,contact_id,action,detail,created_at,rate_limit_event) "
                       "VALUES(?,0,'campaign_approved',?,?,0)",
                       -1, &s, nullptr);
    // This text is part of the digest, so its wording must equal the program's to the letter, for
    // example "audience snapshot size=200000;mode=pool;frequency_days=0".
    const QByteArray detail = QStringLiteral("audience snapshot size=%1;mode=%2;frequency_days=%3")
                                  .arg(accepted.size())
                                  .arg(mode)
                                  .arg(days)
                                  .toUtf8();
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    sqlite3_bind_int64(s, 1, campaign);
    sqlite3_bind_text(s, 2, detail.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, now.constData(), -1, SQLITE_STATIC);
    // The step's result is kept so that the statement is finalized on success and failure alike
    // before the result is judged.
    const int audit = sqlite3_step(s);
    sqlite3_finalize(s);
    if (audit != SQLITE_DONE)
        return fail("audit");
    // Taken just before the COMMIT, so the split can show the cost of making the data durable
    // apart from the inserts, the state change and the audit row.
    const double writtenMs = timer.nsecsElapsed() / 1e6;
    if (!exec(db, "COMMIT"))
        return fail("commit");
    if (qEnvironmentVariableIsSet("BENCH_SPLIT"))
        std::fprintf(stderr, "expert: read %.1f ms, inserts %.1f ms, commit %.1f ms\n", readMs, writtenMs - readMs,
                     timer.nsecsElapsed() / 1e6 - writtenMs);
    *rows = qint64(accepted.size());
    return timer.nsecsElapsed() / 1e6;
}

// A watch on the window thread: a 1 ms timer there marks each turn of its loop, and a thread of
// its own, when no turn came for 20 ms, stops the window thread with a signal whose handler writes
// its stack to stderr (addresses of the program's own code for addr2line).
class StallStacks
{
public:
    // It must be constructed on the thread to be watched: that thread's id is stored as the
    // signal's target, and the ticker's timeouts run in its event loop.
    StallStacks()
    {
        s_window = pthread_self();
        struct sigaction action = {};
        // The handler can interrupt the thread anywhere, even inside the allocator, so it writes
        // straight to the file descriptor. backtrace_symbols_fd is used because, unlike
        // backtrace_symbols, it does not allocate the result with malloc.
        action.sa_handler = [](int) {
            void *frames[64];
            const int n = backtrace(frames, 64);
            backtrace_symbols_fd(frames, n, 2);
            static const char end[] = "---- end of stack\n";
            (void)!::write(2, end, sizeof end - 1);
        };
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets restartable system calls go on after the handler, so that taking a
        // sample does not make them fail with an interruption error.
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        void *warm[2];
        backtrace(warm, 2); // loads what backtrace needs before a signal does
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { m_turn = nowNs(); });
        // The first turn is set before the watch thread starts. With the initial 0 the watch would
        // take the whole clock value for a stall.
        m_turn = nowNs();
        m_ticker.start();
        m_watch = std::thread([this] {
            qint64 sampledAt = 0;
            while (!m_done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const qint64 turn = m_turn, stalled = nowNs() - turn;
                // The time of the last turn identifies a stall. A new one is sampled once it
                // reaches 20 ms, and m_next then becomes 30 ms; while the same turn stands, the
                // next samples come at about 30, 40 and 50 ms, give or take the 2 ms sleep.
                if (stalled >= 20'000'000 && (sampledAt != turn || stalled >= m_next)) {
                    if (sampledAt != turn)
                        m_next = 20'000'000;
                    sampledAt = turn;
                    m_next += 10'000'000;
                    std::fprintf(stderr, "---- window thread stalled %.1f ms\n", stalled / 1e6);
                    // The signal goes to the window thread itself, so the handler records the
                    // stack that is holding up the loop and not that of this thread.
                    pthread_kill(s_window, SIGUSR2);
                }
            }
        });
    }
    // The flag is set before the join, so the thread leaves at its next check, after about 2 ms.
    // Destroying a thread object that was not joined would end the program.
    ~StallStacks()
    {
        m_done = true;
        m_watch.join();
    }

private:
    // The monotonic clock is not moved by changes of the system time, which would otherwise look
    // like stalls. 2 s and 5 ns give 2,000,000,005.
    static qint64 nowNs()
    {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    static inline pthread_t s_window;
    QTimer m_ticker;
    // Both threads use this value and the flag below, hence the atomics. m_next is touched by the
    // watch thread alone once it runs and needs none.
    std::atomic<qint64> m_turn{0};
    std::atomic<bool> m_done{false};
    qint64 m_next = 0;
    std::thread m_watch;
};

// The defaults describe a run that failed, so measure can return early with just the failure text
// set and main will still count it as not met.
struct Run
{
    bool approved = false;
    qint64 rows = 0;
    double programMs = 0;
    double longestGapMs = 0;
    QString longestGapSplit; // the longest gap's own CPU time, wait for a core and blocked time
    double startMs = 0;      // startApproval itself, on the window's thread
    double expertMs = 0;
    qint64 expertRows = 0;
    bool same = false;
    QString failure;
};

// The window's approval timed to its end, with the longest gap between the ticks of a 1 ms
// timer on this thread meanwhile.
void timedApproval(CampaignManager &manager, qint64 campaign, Run *run)
{
    QEventLoop loop;
    // The loop is the connection's context object, so the connection ends with it and the
    // references captured here are not used after this function returns.
    QObject::connect(&manager, &CampaignManager::approvalFinished, &loop, [&](qlonglong, const QJsonObject &result) {
        run->approved = result.value(QStringLiteral("ok")).toBool();
        run->rows = result.value(QStringLiteral("queued")).toInteger();
        loop.quit();
    });
    EventLoopGap gap;
    // The watch exists only on request, so an ordinary run is timed without its extra ticker,
    // thread and signals.
    std::unique_ptr<StallStacks> stalls;
    if (qEnvironmentVariableIsSet("BENCH_STALL_STACKS"))
        stalls = std::make_unique<StallStacks>();
    QElapsedTimer timer;
    QString lastStage;
    if (stalls)
        QObject::connect(
            &manager, &CampaignManager::approvalProgress, &loop, [&](qlonglong, const QString &stage, qint64, qint64) {
                // Progress arrives repeatedly within a stage, so a line is printed only when the
                // stage's name changes.
                if (stage != lastStage)
                    std::fprintf(stderr, "---- stage %s at %.1f ms\n", qPrintable(stage), timer.nsecsElapsed() / 1e6);
                lastStage = stage;
            });
    timer.start();
    gap.start();
    const bool started = manager.startApproval(campaign, -1);
    // This is how long the call itself kept the window's thread busy before control could return
    // to the event loop.
    run->startMs = timer.nsecsElapsed() / 1e6;
    // When the start is refused, the loop is not entered, as it would wait for a finish that is
    // not expected. The run then keeps approved as false.
    if (started)
        loop.exec();
    run->programMs = timer.nsecsElapsed() / 1e6;
    run->longestGapMs = gap.stop();
    run->longestGapSplit = gap.describeLongest();
}

Run measure(int contacts, const QString &folder)
{
    Run run;
    const QString copy = folder + QStringLiteral("/expert-%1.db").arg(contacts);
    ConnectionSettings settings;
    qint64 campaign = 0;
    QByteArray programDigest;
    {
        CampaignFixture f;
        QList<qint64> bots;
        if (!openCampaignBench(f, &bots)) {
            run.failure = QStringLiteral("the world did not open");
            return run;
        }
        sqlite3 *program = sqliteHandleOf(f.database->sqlDatabase());
        campaign = f.addDraft(QStringLiteral("سلام {name}"));
        // Every contact is put in the audience, and ANALYZE then stores the planner's statistics.
        // Both come before the copy, so the expert's file holds the same data and statistics.
        if (!fill(program, bots, contacts) || campaign <= 0 ||
            !f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                                   "selection_source) SELECT ?,id,1,'bulk_operator' FROM campaign_contacts"),
                    {campaign}) ||
            !f.exec(QStringLiteral("ANALYZE"))) {
            run.failure = QStringLiteral("the world was not made");
            return run;
        }
        const WalCheckpointer *checkpointer = f.database->walCheckpointer();
        // The settings are read from the program's connection and later given to the expert's, so
        // the two are compared under like conditions.
        settings = ConnectionSettings::of(program, checkpointer && checkpointer->isRunning());
        // The copy must be made while the campaign is still a draft, since expertApprove refuses
        // any other state. The campaign keeps its id in the copy, so one number serves both.
        if (!Replay::copyDatabase(program, copy)) {
            run.failure = QStringLiteral("the file was not copied");
            return run;
        }
        // BENCH_STALL_STACKS: the window connection's statements while the approval runs, with
        // their own time.
        if (qEnvironmentVariableIsSet("BENCH_STALL_STACKS"))
            sqlite3_trace_v2(
                program, SQLITE_TRACE_PROFILE,
                [](unsigned, void *, void *statement, void *ns) {
                    char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
                    std::fprintf(stderr, "---- window sql %.2f ms: %.160s\n", *static_cast<qint64 *>(ns) / 1e6,
                                 sql ? sql : "?");
                    // The expanded text is allocated by SQLite for the caller and has to be freed
                    // here. It can be null, in which case a question mark is printed.
                    sqlite3_free(sql);
                    return 0;
                },
                nullptr);
        timedApproval(*f.manager, campaign, &run);
        // The trace is switched off before the digest, whose own statements would otherwise be
        // printed as the window's.
        sqlite3_trace_v2(program, 0, nullptr, nullptr);
        programDigest = approvalDigest(program, campaign);
    }
    RawConnection raw;
    if (!raw.open(copy, settings)) {
        run.failure = QStringLiteral("the copy did not open");
        return run;
    }
    QString error;
    run.expertMs = expertApprove(raw.handle(), campaign, &run.expertRows, &error);
    if (!error.isEmpty())
        run.failure = QStringLiteral("expert: ") + error;
    run.same = approvalDigest(raw.handle(), campaign) == programDigest;
    // The connection is closed before the file is copied, because only the main file is kept:
    // closing the last connection normally moves the write-ahead log's contents into it.
    raw.close();
    // BENCH_KEEP=<folder>: the approved file of the expert is kept there, for a look at it.
    if (const QString keep = qEnvironmentVariable("BENCH_KEEP"); !keep.isEmpty())
        QFile::copy(copy, keep + QStringLiteral("/approved-%1.db").arg(contacts));
    // The empty suffix stands for the database itself. The next run with the same number of
    // contacts uses the same name, so a log left behind could be taken for part of the new file.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(copy + suffix);
    return run;
}

// The list is taken by value, so sorting it leaves the caller's order alone. The middle value is
// at index size / 2: the second of three runs, and the upper of the two middle ones for an even
// number.
QString spread(QList<double> values, int decimals = 1)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.first(), 0, 'f', decimals)
        .arg(values.at(values.size() / 2), 0, 'f', decimals)
        .arg(values.last(), 0, 'f', decimals);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<int> sizes{200'000, 1'000'000};
    int runs = 3;
    const QStringList args = app.arguments();
    // Index 0 is the program's own name and -1 means absent, so a found option is above 0. An
    // option without a following value is ignored and the defaults stay.
    if (const int at = int(args.indexOf(QStringLiteral("--contacts"))); at > 0 && at + 1 < args.size()) {
        sizes.clear();
        for (const QString &size : args.at(at + 1).split(QLatin1Char(',')))
            sizes << size.toInt();
    }
    if (const int at = int(args.indexOf(QStringLiteral("--runs"))); at > 0 && at + 1 < args.size())
        runs = args.at(at + 1).toInt();
    QTemporaryDir folder;
    std::printf("startApproval to approvalFinished (the window's approval, on its worker), contacts x 2 endpoints "
                "over 5 bots, all selected; expert: plain SQLite C API on a copy of the same file; %d runs, "
                "min / median / max\n",
                runs);
    bool allMet = true;
    for (const int contacts : sizes) {
        QList<double> programRates, expertRates, gaps, ratios;
        for (int r = 0; r < runs; ++r) {
            const Run run = measure(contacts, folder.path());
            std::printf(
                "  %d contacts, run %d: program %.1f ms (%lld rows, %.3f M rows/s, startApproval itself %.1f ms, longest "
                "event-loop gap %.1f ms: %s), expert %.1f ms (%lld rows, %.3f M rows/s), program/expert %.2f, digest %s%s%s\n",
                contacts, r + 1, run.programMs, qlonglong(run.rows), run.rows / run.programMs / 1000.0, run.startMs,
                run.longestGapMs, qPrintable(run.longestGapSplit), run.expertMs, qlonglong(run.expertRows),
                run.expertRows / run.expertMs / 1000.0, run.programMs / run.expertMs, run.same ? "same" : "DIFFERENT",
                run.failure.isEmpty() ? "" : ", ", qPrintable(run.failure));
            std::fflush(stdout);
            // The exit code depends on approval, equal digests and the absence of failures. The
            // goals for speed and gaps further down are printed but do not change it.
            if (!run.approved || !run.same || !run.failure.isEmpty())
                allMet = false;
            // Rows per millisecond divided by 1000 are millions of rows per second: 200,000 rows
            // in 1000 ms give 0.2.
            programRates << run.rows / run.programMs / 1000.0;
            expertRates << run.expertRows / run.expertMs / 1000.0;
            gaps << run.longestGapMs;
            ratios << run.programMs / run.expertMs;
        }
        // The goals are judged by the slowest run and the longest gap, not by the median, so one
        // bad run is enough to miss them.
        const double worstRate = *std::min_element(programRates.begin(), programRates.end());
        const double worstGap = *std::max_element(gaps.begin(), gaps.end());
        std::printf("  %d contacts: program %s M rows/s, expert %s M rows/s, program/expert %s, longest "
                    "event-loop gap %s ms\n",
                    contacts, qPrintable(spread(programRates, 3)), qPrintable(spread(expertRates, 3)),
                    qPrintable(spread(ratios, 2)), qPrintable(spread(gaps)));
        // The rate goal applies to the size of 200,000 alone, where 0.15 M rows/s means about 1333
        // ms at most. For other sizes it counts as met and its text is left out.
        const bool rateGoal = contacts != 200'000 || worstRate >= 0.15;
        std::printf("    goals: longest gap <= 16 ms in the worst run %s (%.1f ms)%s\n",
                    worstGap <= 16 ? "met" : "NOT met", worstGap,
                    contacts == 200'000
                        ? qPrintable(QStringLiteral("; at least 0.15 M rows/s in the worst run %1 (%2)")
                                         .arg(rateGoal ? QStringLiteral("met") : QStringLiteral("NOT met"))
                                         .arg(worstRate, 0, 'f', 3))
                        : "");
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}
