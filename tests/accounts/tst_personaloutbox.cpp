/*
 * Drives an account manager through a recording bridge link against a database file, and checks
 * each send on three sides: the rows in `personal_outbox` and `personal_messages`, the commands
 * that reached the link, and the signals the manager emits. A test opens its own World, starts a
 * send, then feeds answers and echoes back as bridge events carrying the request id, or moves the
 * fixture's clock and ticks the retry timer. Nothing becomes due by waiting in real time, so the
 * clock has to be advanced before a tick. Most scenarios are tables: a `_data` slot lists the
 * inputs with the expected end state, and the slot of the same name plays them.
 */
#include "accounts/personaloutbox.h"
#include "inboxfixture.h"
#include "support/database/databasefixtures.h"

#include <QtTest>
#include <functional>

// The persistent outbox on a real database file: sends of texts, files and campaign texts,
// their acknowledgements and the service's echo in every order, the resend timer and the
// page's retry (one owner per retry, so nothing is sent twice), the campaign status query,
// a kill between storing a send and writing its command, and the message actions.

namespace {

// The recording link that can look at the database file at the moment a command is written.
class WatchingLink : public RecordingBridgeLink
{
public:
    // The hook runs before the base class records or refuses the command. It therefore sees the
    // moment after the send was stored but before its command is in `commands`, and it also runs
    // for a write that is about to fail through `failWrites`. Calling the base first would lose
    // both properties.
    bool sendBridgeCommand(const QJsonObject &command) override
    {
        if (onWrite)
            onWrite(command);
        return RecordingBridgeLink::sendBridgeCommand(command);
    }
    // Empty unless a test sets it. It is called synchronously inside the send, so whatever it does
    // happens in the middle of the manager's own call.
    std::function<void(const QJsonObject &)> onWrite;
};

// The one chat these tests send to. The forwarding test spells the same id out with blanks around
// it, so a change here has to be made there too.
const QString kPeer = QStringLiteral("u0peer");

// True only when the file could be opened and every byte was accepted. The file is closed when
// `out` goes out of scope, before the caller hands the path to a send.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

// Each test makes its own World, so no rows, commands or clock movements pass from one test, or
// from one data row, to the next. Tests may therefore count whole tables and query without a WHERE
// clause.
class TestPersonalOutbox : public QObject
{
    Q_OBJECT

    struct World
    {
        // The fixture and the link are separate members so that the link, with the commands it has
        // recorded, outlives a close and reopen of the fixture. Command counts taken after a
        // restart thus include what was written before it.
        InboxFixture f;
        WatchingLink link;
        qint64 id = 0;

        bool open()
        {
            // An id of 0 means the inbox could not be opened. The account row has to exist before
            // the UPDATE below can mark it as ready.
            id = f.openInbox();
            if (!id)
                return false;
            // The link goes in before any send, since the tests read the outcome of a send from
            // what this link was given.
            f.manager->setBridgeLink(&link);
            // Ready for campaign sends.
            return f.execute({QStringLiteral("UPDATE communication_accounts SET status='verified', "
                                             "transport_state='connected', desired_state='online' WHERE id=%1")
                                  .arg(id)});
        }
        // Plays a restart of the program on the same database file. The link has to be set again
        // on the manager that the fixture now holds. The account's ready state is not written
        // again here; it was stored in the file by `open()`.
        bool reopen()
        {
            f.close();
            if (!f.open())
                return false;
            f.manager->setBridgeLink(&link);
            return true;
        }
        // Reads from the newest outbox row, the one with the highest id. `column` is put into the
        // SQL as it stands, so an expression works as well as a name: `kind || '|' || local_path`
        // gives both values in one string. With several rows, pass `where` or read right after the
        // send in question.
        QString outbox(const QString &column, const QString &where = QStringLiteral("1")) const
        {
            return f
                .value(QStringLiteral("SELECT %1 FROM personal_outbox WHERE %2 ORDER BY id DESC LIMIT 1")
                           .arg(column, where))
                .toString();
        }
        // Joins the statuses of all outgoing messages that carry a request id. One message gives
        // "sent", two would give "sent,sent", and none gives an empty string because group_concat
        // over no rows is NULL. Comparing with a single word therefore also proves that there is
        // just one such message.
        QString localStatus() const
        {
            return f
                .value(QStringLiteral("SELECT group_concat(delivery_status) FROM personal_messages "
                                      "WHERE direction='outgoing' AND client_request_id<>''"))
                .toString();
        }
        // Sends one text of the kind; its request id (empty when the send was refused).
        QString send(const QString &kind, const QString &text = QStringLiteral("salam"))
        {
            // A campaign send returns its request id in its JSON answer. The other branch only
            // gets a bool, so the id is read from the newest outbox row. Any kind other than
            // "campaign_text" goes out as a text, which is why the tests send media themselves.
            if (kind == QLatin1String("campaign_text"))
                return f.manager->sendCampaignText(id, kPeer, text).value(QStringLiteral("request_id")).toString();
            // False here can also mean that the send was stored but its command was not written.
            // The caller then gets an empty id although there is a row in the outbox.
            if (!f.manager->sendUserAccountMessage(id, kPeer, text))
                return {};
            return outbox(QStringLiteral("request_id"));
        }
        // Feeds the bridge's answer for one request. The answer is matched by `requestId` alone
        // here: no chat and no message id are passed. `message` is the error text, from which the
        // outbox tells a final failure from one to resend or one in doubt.
        void ack(const QString &event, const QString &requestId, const QString &message = QString())
        {
            f.feed(event, id, {{QStringLiteral("requestId"), requestId}, {QStringLiteral("message"), message}});
        }
        // Marks the inbox as shown before ticking, because the retry tick sends nothing while the
        // inbox is hidden. The clock is left alone, so the caller must advance it first for
        // anything to become due.
        void tick()
        {
            f.manager->setPersonalInboxActive(true);
            f.manager->outboxRetryTick();
        }
    };

private slots:
    // QtTest runs this once before the first test, so the factor is in force for all of them.
    void initTestCase() { TimeScale::setFactor(0.01); }

    void invalidSendsWriteNothing_data()
    {
        // Both inputs are blank rather than empty, so a plain check for an empty string would let
        // them through; the manager has to look past spaces and tabs.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank target") << "  "
                                      << "salam";
        QTest::newRow("blank text") << kPeer << " \t ";
    }
    // The account is ready for campaign sends, so the arguments alone can be the cause of a
    // refusal. Both ways of sending are tried, and the campaign one gives the same error text for
    // a blank target as for a blank text. The refusal has to come before anything is stored, or
    // the outbox would hold a row that the timer might take up.
    void invalidSendsWriteNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, text);
        World w;
        QVERIFY(w.open());
        QVERIFY(!w.f.manager->sendUserAccountMessage(w.id, target, text));
        QCOMPARE(w.f.manager->sendCampaignText(w.id, target, text).value(QStringLiteral("error")).toString(),
                 QStringLiteral("مقصد و متن پیام الزامی است."));
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 0);
        QCOMPARE(w.f.count(QStringLiteral("personal_messages")), 0);
        QVERIFY(w.link.commands.isEmpty());
    }

    // The command goes out only once the outbox row and the local message are on disk.
    void sendIsStoredBeforeItsCommand_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "text";
        QTest::newRow("media") << "media";
        QTest::newRow("campaign text") << "campaign_text";
    }
    // The check sits inside the send. The hook reads the database when the command is about to go
    // out, and the result is compared after the call has returned.
    void sendIsStoredBeforeItsCommand()
    {
        QFETCH(QString, kind);
        World w;
        QVERIFY(w.open());
        // Filled by the hook as "status/number of local messages", such as "pending/1". If no
        // command were written it would stay empty and the comparison at the end would fail.
        QString seen;
        w.link.onWrite = [&](const QJsonObject &command) {
            // The request id comes from the command itself, so this also shows that the command
            // carries the same id as the stored rows.
            const QString request = command.value(QStringLiteral("requestId")).toString();
            seen = w.f.value(QStringLiteral("SELECT status FROM personal_outbox WHERE request_id='%1'").arg(request))
                       .toString() +
                   QLatin1Char('/') +
                   w.f.value(QStringLiteral("SELECT count(*) FROM personal_messages WHERE client_request_id='%1'")
                                 .arg(request))
                       .toString();
        };
        const QString file = w.f.env.root() + QStringLiteral("/picture.jpg");
        if (kind == QLatin1String("media")) {
            QVERIFY(writeFile(file, "jpeg"));
            QVERIFY(w.f.manager->sendPersonalMedia(w.id, kPeer, file, QStringLiteral("photo")));
        } else {
            QVERIFY(!w.send(kind).isEmpty());
        }
        // A campaign text has an outbox row but no row in `personal_messages`, hence the 0. A text
        // or a file has both by the time its command goes out.
        QCOMPARE(seen,
                 kind == QLatin1String("campaign_text") ? QStringLiteral("pending/0") : QStringLiteral("pending/1"));
    }

    // A kill between storing a send and writing its command leaves the row pending on disk;
    // the next start records it as unknown, and it is never sent by itself.
    void killBeforeTheCommandLeavesUnknown_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "text";
        QTest::newRow("campaign text") << "campaign_text";
    }
    void killBeforeTheCommandLeavesUnknown()
    {
        QFETCH(QString, kind);
        World w;
        QVERIFY(w.open());
        // Holds the copy of the database as it was when the command was about to be written. It
        // has to outlive the fixture's close, because the copy is put back afterwards.
        QTemporaryDir image;
        // What a kill at this moment leaves on disk: the database file with its log.
        w.link.onWrite = [&](const QJsonObject &) {
            // In SQLite's write-ahead mode a committed row may still be only in the "-wal" file,
            // so the main file alone could lack the very send this test is about. QFile::copy does
            // not overwrite, so the image keeps the state from the first command.
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::copy(w.f.databasePath() + suffix, image.filePath(QStringLiteral("nodrel.db") + suffix));
        };
        const QString request = w.send(kind);
        QVERIFY(!request.isEmpty());
        // The picture has been taken; from here on the hook must not run again, whatever commands
        // follow.
        w.link.onWrite = nullptr;
        // The live program went on to write the command and closed in good order, which is not
        // what a kill leaves. Its files are therefore replaced, after the close, by the image
        // taken in the middle of the send.
        w.f.close();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            // Removing first is needed because QFile::copy refuses an existing target. It is done
            // even when the image has no file of that suffix, since a log left over from the
            // orderly close must not be joined to the older main file.
            QFile::remove(w.f.databasePath() + suffix);
            if (QFile::exists(image.filePath(QStringLiteral("nodrel.db") + suffix)))
                QVERIFY(QFile::copy(image.filePath(QStringLiteral("nodrel.db") + suffix), w.f.databasePath() + suffix));
        }
        QVERIFY(w.reopen());
        // The link recorded the command of the first send once the hook had returned. It is
        // cleared so that the final check counts only what the restarted program sends.
        w.link.commands.clear();
        QCOMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("unknown"));
        // Only the text has a local message whose status can be compared; a campaign text keeps
        // none.
        if (kind == QLatin1String("text"))
            QCOMPARE(w.localStatus(), QStringLiteral("unknown"));
        // 40 steps of 5 s make 200 s, past the last resend of the back-off at 150 s. A row wrongly
        // treated as an ordinary failure would have been sent again within that time.
        for (int i = 0; i < 40; ++i) {
            w.f.clock.advanceSecs(5);
            w.tick();
        }
        QVERIFY(w.link.commands.isEmpty());
        // The status query reads the restored row and reports the same doubt, with an error text
        // about the recovery. Only its beginning is compared, so the rest of the wording may
        // change.
        const QJsonObject status = w.f.manager->campaignOutboxStatus(w.id, request);
        QCOMPARE(status.value(QStringLiteral("status")).toString(), QStringLiteral("unknown"));
        QVERIFY(status.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("بازیابی پس از راه")));
    }

    // The acknowledgement and the echo in their orders, for a text and a campaign text: the
    // rows, the commands the bridge received and what the campaign side heard.
    void acknowledgementsAndEchoes_data()
    {
        QTest::addColumn<QString>("kind");
        // The steps are a small script run in order: "echo" is the service's own copy of the
        // message, "ack:event:message" an answer, "wait:121" a pause in seconds with a watchdog
        // tick, "restart" a close and reopen, and "tick" three retry ticks 10 s apart. A new kind
        // of step needs a branch in the test body, as an unknown one is passed over silently.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("row");      // outbox status
        QTest::addColumn<QString>("local");    // the local message's delivery status, texts only
        QTest::addColumn<int>("commands");     // send_text commands written in all
        QTest::addColumn<QString>("delivery"); // delivered, failed, uncertain, or nothing heard

        const QStringList kinds{QStringLiteral("text"), QStringLiteral("campaign_text")};
        for (const QString &kind : kinds) {
            // Each scenario runs for both kinds, and the ternaries hold the differences. A text
            // can be settled by its echo and may be resent. A campaign text is settled by its
            // answer alone, is not resent by the outbox, and reports its outcome through the
            // campaign signals.
            const bool campaign = kind == QLatin1String("campaign_text");
            const QString local = campaign ? QString() : QStringLiteral("sent");
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(kind + QStringLiteral(": ") + QLatin1String(name)));
            };
            // The trailing colon leaves an empty message after the event name. The test body also
            // counts this exact string to recognise the repeated answer, so the spelling matters.
            row("success") << kind << QStringList{"ack:send_success:"} << "sent" << local << 1
                           << (campaign ? "delivered" : "");
            // The echo alone already settles a text. The answer that follows must neither change
            // it back nor add a second message, and the campaign side hears of one delivery, not
            // two.
            row("echo first") << kind << QStringList{"echo", "ack:send_success:"} << "sent" << local << 1
                              << (campaign ? "delivered" : "");
            // The service's answer names no message id; its echo, coming after, does.
            row("success, then the echo") << kind << QStringList{"ack:send_success:", "echo"} << "sent" << local << 1
                                          << (campaign ? "delivered" : "");
            // For a text the echo has proved delivery, so the late error must not undo "sent" or
            // cause a resend. The campaign row is not settled by the echo, and a connection reset
            // while reading leaves open whether the text went out, so it ends as "unknown".
            row("echo, then a late error")
                << kind << QStringList{"echo", "ack:send_error:read: connection reset", "tick"}
                << (campaign ? "unknown" : "sent") << local << 1 << (campaign ? "uncertain" : "");
            // The bridge was not connected, so a text is sent again by the timer: two commands,
            // and the second is still waiting for its answer, hence "pending". A campaign text
            // gets one command and is reported as uncertain, which leaves the decision on a
            // further send to the campaign side.
            row("transient error, resent") << kind << QStringList{"ack:send_error:bridge not connected", "tick"}
                                           << (campaign ? "unknown" : "pending") << (campaign ? "" : "pending")
                                           << (campaign ? 1 : 2) << (campaign ? "uncertain" : "");
            // A deadline that passed after the command was written does not say whether the text
            // arrived. Sending again could deliver it twice, so the row stays "unknown" and the
            // tick adds no command.
            row("timed out after the command")
                << kind << QStringList{"ack:send_error:context deadline exceeded", "tick"} << "unknown"
                << (campaign ? "" : "unknown") << 1 << (campaign ? "uncertain" : "");
            // The library's word that the send went out and its connection broke before the
            // answer: a connection fault, yet not one to send again.
            row("no answer after the send went out")
                << kind
                << QStringList{"ack:send_error:post: connection closed before the answer (no answer after the "
                               "request went out; delivery unknown)",
                               "tick"}
                << "unknown" << (campaign ? "" : "unknown") << 1 << (campaign ? "uncertain" : "");
            // The service's echo after such an answer is its word that the text arrived.
            row("no answer after the send went out, then the echo")
                << kind
                << QStringList{"ack:send_error:post: connection closed before the answer (no answer after the "
                               "request went out; delivery unknown)",
                               "echo", "tick"}
                << (campaign ? "unknown" : "sent") << local << 1 << (campaign ? "uncertain" : "");
            // The restart has already turned the row to "unknown". For a text the later echo still
            // settles it as "sent", while the campaign row stays in doubt, and no campaign signal
            // is expected.
            row("restart, then the echo") << kind << QStringList{"restart", "echo", "tick"}
                                          << (campaign ? "unknown" : "sent") << local << 1 << "";
            // An error about the target itself would come back on each try, so the row ends as
            // "failed" and the tick sends nothing. It is the one scenario in which the campaign
            // side hears a definite failure.
            row("final error") << kind << QStringList{"ack:send_error:مقصد نامعتبر است", "tick"} << "failed"
                               << (campaign ? "" : "failed") << 1 << (campaign ? "failed" : "");
            row("repeated answer") << kind << QStringList{"ack:send_success:", "ack:send_success:"} << "sent" << local
                                   << 1 << (campaign ? "delivered" : "");
            // The status query calls a request unknown once 120 s have passed, but that is only an
            // answer to the question. A success that comes at 121 s still settles the row and is
            // still reported.
            row("answer after 120 s") << kind << QStringList{"wait:121", "ack:send_success:"} << "sent" << local << 1
                                      << (campaign ? "delivered" : "");
            // The restart step itself feeds one success for the old request, and the next step
            // feeds another. Neither may move the row away from "unknown", since the restarted
            // program has no such request open.
            row("answer after a restart") << kind << QStringList{"restart", "ack:send_success:", "tick"} << "unknown"
                                          << (campaign ? "" : "unknown") << 1 << "";
        }
    }
    void acknowledgementsAndEchoes()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, steps);
        QFETCH(QString, row);
        QFETCH(QString, local);
        QFETCH(int, commands);
        QFETCH(QString, delivery);
        World w;
        QVERIFY(w.open());
        const QString request = w.send(kind);
        QVERIFY(!request.isEmpty());
        // The spies are attached after the send, so they hold only what the answers, echoes and
        // ticks bring about.
        QSignalSpy results(w.f.manager.get(), &AccountManager::campaignPersonalDeliveryResult);
        QSignalSpy uncertain(w.f.manager.get(), &AccountManager::campaignPersonalDeliveryUncertain);
        QSignalSpy events(w.f.manager.get(), &AccountManager::userAccountEvent);
        int acks = 0;
        for (const QString &step : steps) {
            if (step == QLatin1String("echo")) {
                // The echo is built from the chat, a message id, the text and the time; no request
                // id is passed. The text has to equal the one that `send()` uses by default,
                // "salam", for it to stand for the same message.
                w.f.feed(InboxFixture::messageEvent(w.id, kPeer, QStringLiteral("m-1"), QStringLiteral("salam"),
                                                    w.f.nowSecs(), QStringLiteral("outgoing")));
            } else if (step.startsWith(QLatin1String("ack:"))) {
                // Error texts may contain colons themselves. "ack:send_error:read: connection
                // reset" splits into four parts; the second is the event, and the rest is joined
                // again to "read: connection reset".
                const QStringList parts = step.split(QLatin1Char(':'));
                ++acks;
                w.ack(parts.at(1), request, parts.mid(2).join(QLatin1Char(':')));
            } else if (step.startsWith(QLatin1String("wait:"))) {
                // Skips the five characters of "wait:", so "wait:121" moves the clock by 121 s.
                // The watchdog tick then lets the bridge side deal with requests that have waited
                // too long before the answer arrives.
                w.f.clock.advanceSecs(step.mid(5).toInt());
                w.f.bridgeSide().bridgeWatchdogTick();
                // While the query already answers "unknown" the row must still be open to the late
                // success, which the next step proves.
                if (kind == QLatin1String("campaign_text"))
                    QCOMPARE(
                        w.f.manager->campaignOutboxStatus(w.id, request).value(QStringLiteral("status")).toString(),
                        QStringLiteral("unknown"));
            } else if (step == QLatin1String("restart")) {
                QVERIFY(w.reopen());
                // What was heard before the restart does not count towards the expected outcome.
                results.clear();
                events.clear();
                // A new spy, since it has to watch the manager that the reopened fixture holds. An
                // answer to a request from before the restart must not even be passed on as an
                // account event.
                QSignalSpy again(w.f.manager.get(), &AccountManager::userAccountEvent);
                w.ack(QStringLiteral("send_success"), request);
                QCOMPARE(again.count(), 0); // dropped whole
                --acks;
            } else if (step == QLatin1String("tick")) {
                // Three ticks over 30 s give a resend time to become due, and go on past it to
                // show that a text which is on its way is not sent once more.
                for (int i = 0; i < 3; ++i) {
                    w.f.clock.advanceSecs(10);
                    w.tick();
                }
            }
        }
        QCOMPARE(w.outbox(QStringLiteral("status")), row);
        if (kind == QLatin1String("text")) {
            // This counts only messages with a request id. An echo stored as a message of its own
            // could escape it, so the next check counts by text instead.
            QCOMPARE(w.localStatus(), local);
            // The echo names the message the page already shows: one row, not a second copy.
            QCOMPARE(w.f.value(QStringLiteral("SELECT COUNT(*) FROM personal_messages WHERE text='salam'")).toInt(), 1);
        }
        int written = 0;
        // The link must have received nothing but text sends, so the count below is also the
        // number of all commands written since the World was opened.
        for (const QJsonObject &command : std::as_const(w.link.commands)) {
            QCOMPARE(command.value(QStringLiteral("command")).toString(), QStringLiteral("send_text"));
            ++written;
        }
        QCOMPARE(written, commands);
        // The two campaign signals exclude each other: a send ends as a result or as uncertain,
        // exactly once, or nothing is heard at all. Texts sent by the operator fall in the last
        // group.
        if (delivery.isEmpty()) {
            QCOMPARE(results.count() + uncertain.count(), 0);
        } else if (delivery == QLatin1String("uncertain")) {
            QCOMPARE(uncertain.count(), 1);
            QCOMPARE(results.count(), 0);
        } else {
            QCOMPARE(uncertain.count(), 0);
            QCOMPARE(results.count(), 1);
            // The signal's second argument is the request id and its third tells success from
            // failure. The id lets the campaign side match the outcome to its own send.
            QCOMPARE(results.first().at(1).toString(), request);
            QCOMPARE(results.first().at(2).toBool(), delivery == QLatin1String("delivered"));
        }
        // A repeated answer reaches nobody.
        if (steps.count(QStringLiteral("ack:send_success:")) == 2)
            QCOMPARE(events.count(), 1);
    }

    // The conversation list reads its preview line from the conversation row: once the text is
    // delivered the row holds it before the page is told, whether the answer or the echo settles it.
    void sentTextBecomesThePreview_data()
    {
        // These steps are matched as whole words, without the trailing colon of the table above.
        // "ack:send_error" stands for a final failure with a fixed message.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("preview");
        QTest::newRow("answer only") << QStringList{"ack:send_success"} << "salam";
        QTest::newRow("echo, then the answer") << QStringList{"echo", "ack:send_success"} << "salam";
        QTest::newRow("answer, then the echo") << QStringList{"ack:send_success", "echo"} << "salam";
        // A text that failed for good was not delivered, so the earlier message stays as the
        // preview.
        QTest::newRow("final error") << QStringList{"ack:send_error"} << "old";
        // The incoming message is dated 10 s after the send. Its text must stay when the answer to
        // the older send arrives, so the preview goes by the time of the message and not by the
        // order in which events come in.
        QTest::newRow("newer message before the answer") << QStringList{"incoming", "ack:send_success"} << "newer";
    }
    void sentTextBecomesThePreview()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, preview);
        World w;
        QVERIFY(w.open());
        // Gives the conversation a preview to start from, dated 100 s back so that the sent text
        // is the newer one.
        w.f.feed(
            InboxFixture::messageEvent(w.id, kPeer, QStringLiteral("m-0"), QStringLiteral("old"), w.f.nowSecs() - 100));
        const QString request = w.send(QStringLiteral("text"));
        QVERIFY(!request.isEmpty());
        const auto lastText = [&] { return w.f.conversation(w.id, kPeer, QStringLiteral("last_text")).toString(); };
        QStringList seen; // the preview the store holds at each notice for the conversation
        // Reads the database inside the signal handler. If the page were told before the row was
        // written, the value noted here would still be the old preview, even though the row looked
        // right by the end of the test.
        QObject::connect(w.f.manager.get(), &AccountManager::personalDataChanged,
                         [&](qlonglong, const QString &, const QString &chatId) {
                             if (chatId == kPeer)
                                 seen << lastText();
                         });
        for (const QString &step : steps) {
            if (step == QLatin1String("echo"))
                w.f.feed(InboxFixture::messageEvent(w.id, kPeer, QStringLiteral("m-1"), QStringLiteral("salam"),
                                                    w.f.nowSecs(), QStringLiteral("outgoing")));
            else if (step == QLatin1String("incoming"))
                w.f.feed(InboxFixture::messageEvent(w.id, kPeer, QStringLiteral("m-2"), QStringLiteral("newer"),
                                                    w.f.nowSecs() + 10));
            else if (step == QLatin1String("ack:send_error"))
                w.ack(QStringLiteral("send_error"), request, QStringLiteral("مقصد نامعتبر است"));
            else
                w.ack(QStringLiteral("send_success"), request);
        }
        QCOMPARE(lastText(), preview);
        QVERIFY(!seen.isEmpty());
        // Only the last notice has to find the final preview. Earlier ones, such as that for the
        // send itself, may still see the old text.
        QCOMPARE(seen.last(), preview);
        // Holds for each order of answer and echo, and for the failed text too, which keeps its
        // message.
        QCOMPARE(w.f.value(QStringLiteral("SELECT COUNT(*) FROM personal_messages WHERE text='salam'")).toInt(), 1);
    }

    // While the bridge stays stopped a text is tried about 10, 30, 70 and 150 s after its
    // first write failed, and then never again.
    void resendsBackOffAndStop()
    {
        World w;
        QVERIFY(w.open());
        // The link now refuses each write, so every try fails at once and the next is scheduled
        // from there.
        w.link.failWrites = true;
        // The send returns false but is stored all the same: the row already counts one attempt,
        // and that row is what the timer works on.
        QVERIFY(!w.f.manager->sendUserAccountMessage(w.id, kPeer, QStringLiteral("salam")));
        QCOMPARE(w.localStatus(), QStringLiteral("failed"));
        const qint64 start = w.f.nowSecs();
        QList<qint64> tries;
        int attempts = w.outbox(QStringLiteral("attempts")).toInt();
        QCOMPARE(attempts, 1);
        // 100 steps of 5 s cover 500 s, far more than the last expected try at 150 s, so a sixth
        // try would show. A try is recognised by the change of the `attempts` column, because a
        // refused write does not appear in the link's commands.
        for (int i = 0; i < 100; ++i) {
            w.f.clock.advanceSecs(5);
            w.tick();
            const int now = w.outbox(QStringLiteral("attempts")).toInt();
            if (now != attempts)
                tries << w.f.nowSecs() - start;
            attempts = now;
        }
        // The gaps between tries double: 10, 20, 40 and 80 s add up to 10, 30, 70 and 150. With
        // the first write that makes the five attempts checked below. Times are seen in steps of 5
        // s, so a changed delay should stay a multiple of 5 to be compared exactly.
        QCOMPARE(tries, (QList<qint64>{10, 30, 70, 150}));
        QCOMPARE(attempts, 5);
        QCOMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("failed"));
        // The resends all reuse the one outbox row, and the local message ends as "failed" for the
        // operator to retry.
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 1);
        QCOMPARE(w.localStatus(), QStringLiteral("failed"));
    }

    void nothingIsResentWhileTheInboxIsHidden()
    {
        World w;
        QVERIFY(w.open());
        w.link.failWrites = true;
        QVERIFY(!w.f.manager->sendUserAccountMessage(w.id, kPeer, QStringLiteral("salam")));
        w.link.failWrites = false;
        // An hour is long past the first resend, so the row is due beyond doubt and only the
        // hidden inbox holds it back.
        w.f.clock.advanceSecs(3600);
        // Called directly and not through `tick()`, which would mark the inbox as shown.
        w.f.manager->outboxRetryTick();
        QVERIFY(w.link.commands.isEmpty());
        // Once the inbox is shown the overdue text goes out, and only once, however many retry
        // times have gone by in the meantime.
        w.tick();
        QCOMPARE(w.link.commands.size(), 1);
    }

    // A campaign text whose command could not be written is the campaign queue's to retry.
    void campaignTextsAreNotResent()
    {
        World w;
        QVERIFY(w.open());
        w.link.failWrites = true;
        const QJsonObject answer = w.f.manager->sendCampaignText(w.id, kPeer, QStringLiteral("offer"));
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(),
                 QStringLiteral("ارسال کمپین به حساب شخصی آغاز نشد."));
        // The row is stored nonetheless, as the last check shows. Without a request id in the
        // answer the campaign side has nothing to wait for and can treat the text as not sent.
        QVERIFY(!answer.contains(QStringLiteral("request_id")));
        w.link.failWrites = false;
        // 100 s would be enough for an ordinary text to be resent at 10, 30 and 70 s.
        for (int i = 0; i < 10; ++i) {
            w.f.clock.advanceSecs(10);
            w.tick();
        }
        QVERIFY(w.link.commands.isEmpty());
        // Both columns are read as one string. A `next_retry_at` of 0 means that the row is not
        // due at any time, which is how the timer is kept away from campaign texts.
        QCOMPARE(w.outbox(QStringLiteral("status || ':' || next_retry_at")), QStringLiteral("failed:0"));
    }

    // The page's retry sends the same outbox row again, and the timer then leaves it alone.
    void pageRetryTakesTheSameRow_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("status"); // of the row before the retry
        QTest::newRow("final failure") << "مقصد نامعتبر است"
                                       << "failed";
        QTest::newRow("transient failure") << "bridge not connected"
                                           << "failed";
        // The timer does not touch a row in doubt, since the text may have arrived. The page may
        // still retry it, because there the operator has decided to take that chance.
        QTest::newRow("timed out, confirmed by the operator") << "deadline exceeded"
                                                              << "unknown";
    }
    void pageRetryTakesTheSameRow()
    {
        QFETCH(QString, failure);
        QFETCH(QString, status);
        World w;
        QVERIFY(w.open());
        const QString first = w.send(QStringLiteral("text"));
        w.ack(QStringLiteral("send_error"), first, failure);
        QCOMPARE(w.outbox(QStringLiteral("status")), status);
        // The page names the message by the request id it knows. The retry reuses the outbox row
        // and the local message but gives them a new id, so a late answer to the first try cannot
        // be taken for an answer to the second.
        QVERIFY(w.f.manager->retryPersonalMessage(w.id, first));
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 1);
        QCOMPARE(w.f.count(QStringLiteral("personal_messages")), 1);
        const QString second = w.outbox(QStringLiteral("request_id"));
        QVERIFY(second != first);
        // The first send and the retry: the retry writes its command at once and does not wait for
        // a tick.
        QCOMPARE(w.link.commands.size(), 2);
        QCOMPARE(w.link.commands.last().value(QStringLiteral("requestId")).toString(), second);
        QCOMPARE(w.localStatus(), QStringLiteral("pending"));
        // A message that is on its way is refused, so pressing retry twice does not send it twice.
        QVERIFY(!w.f.manager->retryPersonalMessage(w.id, second)); // on its way
        // 200 s of ticks go past the back-off's whole span. For the transient failure this shows
        // that the retry took the row over: the resend that was already scheduled must not go out
        // as well.
        for (int i = 0; i < 20; ++i) {
            w.f.clock.advanceSecs(10);
            w.tick();
        }
        QCOMPARE(w.link.commands.size(), 2);
        w.ack(QStringLiteral("send_success"), second);
        QCOMPARE(w.localStatus(), QStringLiteral("sent"));

        // Campaign sends belong to the campaign queue, so the page's retry refuses them whatever
        // the kind of failure. The row left by `w.send` is the newest one, apart from the text's
        // row above.
        const QString campaign = w.send(QStringLiteral("campaign_text"));
        w.ack(QStringLiteral("send_error"), campaign, failure);
        QVERIFY(!w.f.manager->retryPersonalMessage(w.id, campaign));
    }

    // A send names the outbox entry it stored, also when its command could not be written (the
    // outbox then retries that entry itself), and names none when nothing was stored.
    void sendNamesTheEntryItStored_data()
    {
        QTest::addColumn<QString>("kind");
        // "write" lets the send be stored and then refuses its command; "store" makes the insert
        // itself fail.
        QTest::addColumn<QString>("breakage"); // "", "write" or "store"
        for (const char *kind : {"text", "media"}) {
            QTest::addRow("%s written", kind) << kind << "";
            QTest::addRow("%s not written", kind) << kind << "write";
            QTest::addRow("%s not stored", kind) << kind << "store";
        }
    }
    void sendNamesTheEntryItStored()
    {
        QFETCH(QString, kind);
        QFETCH(QString, breakage);
        World w;
        QVERIFY(w.open());
        const QString file = w.f.env.root() + QStringLiteral("/picture.jpg");
        QVERIFY(writeFile(file, "jpeg"));
        auto send = [&] {
            return kind == QLatin1String("media")
                       ? w.f.manager->sendPersonalMedia(w.id, kPeer, file, QStringLiteral("photo"))
                       : w.f.manager->sendUserAccountMessage(w.id, kPeer, QStringLiteral("salam"));
        };
        // A first send that succeeds, so that there is an earlier id which a later failure could
        // wrongly leave in place.
        QVERIFY(send());
        const QString earlier = w.f.manager->personalLastSendRequestId();
        QCOMPARE(earlier, w.outbox(QStringLiteral("request_id")));
        w.link.commands.clear();

        w.link.failWrites = breakage == QLatin1String("write");
        if (breakage == QLatin1String("store")) {
            // Renaming the table makes the insert into `personal_outbox` fail while the rest of
            // the database keeps working.
            QVERIFY(w.f.execute({QStringLiteral("ALTER TABLE personal_outbox RENAME TO personal_outbox_away")}));
            // The failed insert logs a warning. QtTest expects it from here on and fails the test
            // if it does not come, so this also proves that the insert was tried.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("pending .* insert failed")));
        }
        // Only the unbroken case returns true. False does not tell the two failures apart; the id
        // read below does, being set when a row exists and empty when none was stored.
        QCOMPARE(send(), breakage.isEmpty());
        if (breakage == QLatin1String("store"))
            QVERIFY(w.f.execute({QStringLiteral("ALTER TABLE personal_outbox_away RENAME TO personal_outbox")}));
        w.link.failWrites = false;
        const QString named = w.f.manager->personalLastSendRequestId();
        if (breakage == QLatin1String("store")) {
            QCOMPARE(named, QString());
            // The one row is that of the first send, and the name is empty instead of still
            // pointing to it.
            QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 1);
            return;
        }
        QVERIFY(named != earlier);
        QCOMPARE(named, w.outbox(QStringLiteral("request_id")));
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 2);
        if (breakage.isEmpty()) {
            QCOMPARE(w.link.commands.last().value(QStringLiteral("requestId")).toString(), named);
            return;
        }
        // Not written: the timer resends that very entry, no other.
        QCOMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("failed"));
        QVERIFY(w.link.commands.isEmpty());
        // 10 s is the first step of the back-off, so the unwritten entry is due now. The first
        // send was written and is waiting for its answer, so it must stay out of this tick.
        w.f.clock.advanceSecs(10);
        w.tick();
        QCOMPARE(w.link.commands.size(), 1);
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 2);
        // The id is read from the row after the resend and not taken from `named`, so the check
        // also holds when the resend has given the row a new id.
        QCOMPARE(w.link.commands.first().value(QStringLiteral("requestId")).toString(),
                 w.outbox(QStringLiteral("request_id")));
        QCOMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("pending"));
        // A refused send names nothing.
        QVERIFY(!w.f.manager->sendUserAccountMessage(w.id, kPeer, QStringLiteral("  ")));
        QCOMPARE(w.f.manager->personalLastSendRequestId(), QString());
    }

    // The operator's own send that gets its answer changes its conversation: the page hears of
    // it, so that the message shows as sent, failed or in doubt without a refresh. A campaign's
    // send is no message of a conversation the page shows.
    void settledSendIsAnnounced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("announced");
        QTest::newRow("text sent") << "text"
                                   << "send_success"
                                   << ""
                                   << "sent" << 1;
        QTest::newRow("text failed") << "text"
                                     << "send_error"
                                     << "مقصد نامعتبر است"
                                     << "failed" << 1;
        QTest::newRow("text timed out") << "text"
                                        << "send_error"
                                        << "context deadline exceeded"
                                        << "unknown" << 1;
        // A failure that the timer will take up again shows as "failed" in the meantime, and the
        // page is told at once instead of after the resend.
        QTest::newRow("text to be resent") << "text"
                                           << "send_error"
                                           << "bridge not connected"
                                           << "failed" << 1;
        // Files are answered through events of their own, `media_send_success` and
        // `media_send_error`, but end in the same local statuses as texts.
        QTest::newRow("file sent") << "media"
                                   << "media_send_success"
                                   << ""
                                   << "sent" << 1;
        QTest::newRow("file failed") << "media"
                                     << "media_send_error"
                                     << "مقصد نامعتبر است"
                                     << "failed" << 1;
        QTest::newRow("campaign text") << "campaign_text"
                                       << "send_success"
                                       << ""
                                       << "" << 0;
    }
    void settledSendIsAnnounced()
    {
        QFETCH(QString, kind);
        QFETCH(QString, event);
        QFETCH(QString, message);
        QFETCH(QString, local);
        QFETCH(int, announced);
        World w;
        QVERIFY(w.open());
        QString request;
        if (kind == QLatin1String("media")) {
            const QString file = w.f.env.root() + QStringLiteral("/b.jpg");
            QVERIFY(writeFile(file, "jpeg"));
            QVERIFY(w.f.manager->sendPersonalMedia(w.id, kPeer, file, QStringLiteral("photo")));
            // The media send returns only a bool, so its id is taken from the row it has just
            // stored.
            request = w.outbox(QStringLiteral("request_id"));
        } else {
            request = w.send(kind);
        }
        QVERIFY(!request.isEmpty());
        // Attached after the send, whose own notice must not be counted; only the answer is under
        // test.
        QSignalSpy changes(w.f.manager.get(), &AccountManager::personalDataChanged);
        w.ack(event, request, message);
        int heard = 0;
        // The signal also serves other scopes and chats. A notice counts only when it names this
        // account, the scope "messages" and this chat, and there must be exactly one.
        for (const QList<QVariant> &change : std::as_const(changes)) {
            if (change.at(0).toLongLong() == w.id && change.at(1).toString() == QLatin1String("messages") &&
                change.at(2).toString() == kPeer)
                ++heard;
        }
        QCOMPARE(heard, announced);
        QCOMPARE(w.localStatus(), local);
    }

    // A resend whose command cannot be written moves the message to a new request id; the page
    // hears of it, so that its next retry names the message as it now stands.
    void failedResendIsAnnounced()
    {
        World w;
        QVERIFY(w.open());
        const QString first = w.send(QStringLiteral("text"));
        w.ack(QStringLiteral("send_error"), first, QStringLiteral("FLOOD"));
        QSignalSpy changes(w.f.manager.get(), &AccountManager::personalDataChanged);
        // The retry gets as far as storing the new id and then fails to write its command.
        w.link.failWrites = true;
        QVERIFY(!w.f.manager->retryPersonalMessage(w.id, first));
        w.link.failWrites = false;
        // One notice for the whole failed retry, not one for the new id and another for the
        // failure.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("messages"));
        QCOMPARE(changes.first().at(2).toString(), kPeer);
        // The test has a single local message, so no condition is needed. Message and outbox row
        // must carry the same new id, or the page could not retry it.
        const QString now = w.f.value(QStringLiteral("SELECT client_request_id FROM personal_messages")).toString();
        QVERIFY(now != first);
        QCOMPARE(now, w.outbox(QStringLiteral("request_id")));
        // The old id no longer names anything and is refused. Only the id that the notice led the
        // page to read works, and it still leads to the same single row.
        QVERIFY(!w.f.manager->retryPersonalMessage(w.id, first));
        QVERIFY(w.f.manager->retryPersonalMessage(w.id, now));
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 1);
        QCOMPARE(w.f.count(QStringLiteral("personal_messages")), 1);
    }

    // A worker that takes the file's write lock once a send's rows are committed, as its
    // command fails to be written: the failure's writes wait for it without holding the window,
    // and once it is done the row reads "failed", due again as such a failure is, with its
    // message, which the page then hears of.
    void commandFailureOutlastsAWorkerThatTookTheLock_data()
    {
        QTest::addColumn<QString>("send");
        // Attempts counted by the end: 1 for a first send, 2 when the lock is met on a resend of a
        // message that had already failed once.
        QTest::addColumn<int>("attempts");
        QTest::addColumn<qint64>("dueIn"); // 0: never due again
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("programEnds"); // right after the worker stopped
        QTest::newRow("text") << "text" << 1 << PersonalOutbox::kFirstRetrySecs << "failed" << false;
        // A campaign text is not due again and has no local message, hence the 0 and the empty
        // status.
        QTest::newRow("campaign text") << "campaign_text" << 1 << qint64(0) << "" << false;
        QTest::newRow("timer's resend") << "tick" << 2 << PersonalOutbox::rewriteDelay(1) << "failed" << false;
        QTest::newRow("page's retry") << "retry" << 2 << PersonalOutbox::rewriteDelay(1) << "failed" << false;
        QTest::newRow("timer's resend, the program ending")
            << "tick" << 2 << PersonalOutbox::rewriteDelay(1) << "failed" << true;
    }
    void commandFailureOutlastsAWorkerThatTookTheLock()
    {
        QFETCH(QString, send);
        QFETCH(int, attempts);
        QFETCH(qint64, dueIn);
        QFETCH(QString, local);
        QFETCH(bool, programEnds);
        World w;
        QVERIFY(w.open());
        w.link.failWrites = true;
        QString first;
        // The timer and the page can only resend something that has failed before. The clock is
        // moved on by the first delay so that the tick finds this row due.
        if (send == QLatin1String("tick") || send == QLatin1String("retry")) {
            QVERIFY(!w.f.manager->sendUserAccountMessage(w.id, kPeer, QStringLiteral("salam")));
            first = w.outbox(QStringLiteral("request_id"));
            w.f.clock.advanceSecs(PersonalOutbox::kFirstRetrySecs);
        }
        std::unique_ptr<WriteLockHolder> worker;
        // The lock is taken inside the write of the command: the rows are stored by then, and the
        // link is about to report the failure. The manager's next write, the one that records the
        // failure, is thus the first to meet the lock. Only the first command takes it, so later
        // ones cannot block the test again.
        w.link.onWrite = [&](const QJsonObject &) {
            if (!worker)
                worker = std::make_unique<WriteLockHolder>(w.f.databasePath());
        };
        QStringList heard; // the message's status whenever the page hears of its chat
        // The status is read at the moment of the notice, to show that the page is told after the
        // delayed writes are in and not before.
        connect(w.f.manager.get(), &AccountManager::personalDataChanged,
                [&](qlonglong, const QString &scope, const QString &chat) {
                    if (scope == QLatin1String("messages") && chat == kPeer)
                        heard << w.localStatus();
                });
        if (send == QLatin1String("tick"))
            w.tick();
        else if (send == QLatin1String("retry"))
            QVERIFY(!w.f.manager->retryPersonalMessage(w.id, first));
        else
            QVERIFY(w.send(send).isEmpty());
        // The worker still holds the lock although the send has returned. The call therefore did
        // not wait for the lock, which in the program would freeze the window.
        QVERIFY(worker && worker->isHolding());
        // The clock is not moved after this, so the due time is checked against the moment of the
        // failure.
        const qint64 failedAt = w.f.nowSecs();
        worker->release();
        // Closing right after the release must still bring the waiting writes into the file, or
        // the row would stay "pending" and the failure would be lost.
        if (programEnds)
            w.f.close();
        // The writes are made up for after the call has returned, so the status is polled, with
        // the event loop running, until it changes. The checks after it can then compare directly.
        QTRY_COMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("failed"));
        QCOMPARE(w.outbox(QStringLiteral("attempts")).toInt(), attempts);
        QCOMPARE(w.outbox(QStringLiteral("next_retry_at")).toLongLong(), dueIn ? failedAt + dueIn : 0);
        QCOMPARE(w.localStatus(), local);
        // A campaign text has nothing for the page to show, and in a program that is ending no
        // notice is required.
        if (!local.isEmpty() && !programEnds) {
            QVERIFY(!heard.isEmpty());
            QCOMPARE(heard.last(), local);
        }
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 1);
    }

    // The page's retry while a worker holds the file's write lock answers at once, the window
    // never waiting for the worker: the retry waits its turn and goes out once the lock is free,
    // the retries in the order they were asked, and a message asked twice goes out once. A
    // program that ends as the worker stops still sends what waits, and the next start shows
    // those messages as of unknown outcome, to be retried by the operator, never as on their way.
    void pageRetryWaitsItsTurnBehindAWorker_data()
    {
        QTest::addColumn<QList<int>>("retried"); // the failed messages retried, in order
        // The order of `sent` is compared as well as its length. The second failed message may be
        // retried first, and then has to go out first.
        QTest::addColumn<QList<int>>("sent");    // the messages whose commands then go out, in order
        QTest::addColumn<bool>("programEnds");   // right after the worker stopped
        QTest::newRow("one message") << QList<int>{0} << QList<int>{0} << false;
        QTest::newRow("two messages, in order") << QList<int>{1, 0} << QList<int>{1, 0} << false;
        QTest::newRow("the same message twice") << QList<int>{0, 0} << QList<int>{0} << false;
        QTest::newRow("one message, the program ending") << QList<int>{0} << QList<int>{0} << true;
        QTest::newRow("two messages, the program ending") << QList<int>{1, 0} << QList<int>{1, 0} << true;
    }
    void pageRetryWaitsItsTurnBehindAWorker()
    {
        QFETCH(QList<int>, retried);
        QFETCH(QList<int>, sent);
        QFETCH(bool, programEnds);
        World w;
        QVERIFY(w.open());
        const QStringList texts{QStringLiteral("salam"), QStringLiteral("dorood")};
        // Holds the request ids by the position of their text, so that the numbers in the table
        // pick both the text and its id.
        QStringList requests;
        w.link.failWrites = true;
        // Both sends are stored but not written, which leaves two failed messages that the page
        // may retry.
        for (const QString &text : texts) {
            QVERIFY(!w.f.manager->sendUserAccountMessage(w.id, kPeer, text));
            requests << w.outbox(QStringLiteral("request_id"));
        }
        w.link.failWrites = false;
        // The local messages' statuses, in the order they were sent.
        const auto statuses = [&w] {
            return w.f
                .value(QStringLiteral("SELECT group_concat(delivery_status) FROM (SELECT delivery_status FROM "
                                      "personal_messages WHERE direction='outgoing' ORDER BY id)"))
                .toString();
        };
        QCOMPARE(statuses(), QStringLiteral("failed,failed"));
        QStringList heard; // the statuses whenever the page hears of the chat
        connect(w.f.manager.get(), &AccountManager::personalDataChanged,
                [&](qlonglong, const QString &scope, const QString &chat) {
                    if (scope == QLatin1String("messages") && chat == kPeer)
                        heard << statuses();
                });

        // Takes the write lock before the first retry, so the retries cannot store anything yet.
        WriteLockHolder worker(w.f.databasePath());
        QVERIFY(worker.isHolding());
        // True means that the retry was accepted, not that it was sent; the link has received
        // nothing at that point. The second request for the same message is accepted too, but adds
        // no second command.
        for (int message : std::as_const(retried))
            QVERIFY(w.f.manager->retryPersonalMessage(w.id, requests.at(message)));
        QVERIFY(w.link.commands.isEmpty());
        worker.release();
        // The close comes before the event loop has run again, so the waiting retries have to be
        // carried out during the close itself.
        if (programEnds)
            w.f.close();

        // Waits until as many commands as expected have gone out. Their order is compared next by
        // text, because the request ids change with the retry.
        QTRY_COMPARE(w.link.commands.size(), sent.size());
        QStringList expected;
        for (int message : std::as_const(sent))
            expected << texts.at(message);
        QStringList written;
        for (const QJsonObject &command : std::as_const(w.link.commands))
            written << command.value(QStringLiteral("text")).toString();
        QCOMPARE(written, expected);
        // The rows of the table that send only one message retry the first, so the second keeps
        // its "failed".
        const QString pending =
            sent.size() == texts.size() ? QStringLiteral("pending,pending") : QStringLiteral("pending,failed");
        QCOMPARE(statuses(), pending);
        if (programEnds) {
            // No answer can come for them any more.
            QVERIFY(w.reopen());
            const QString unknown =
                sent.size() == texts.size() ? QStringLiteral("unknown,unknown") : QStringLiteral("unknown,failed");
            QCOMPARE(statuses(), unknown);
        } else {
            // The last notice has to come after all statuses are stored, or the page would go on
            // showing a message as failed that is on its way.
            QTRY_VERIFY(!heard.isEmpty() && heard.last() == pending);
        }
        // Retries that waited reuse their rows just like those that go out at once, so there are
        // still two of each.
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), texts.size());
        QCOMPARE(w.f.count(QStringLiteral("personal_messages")), texts.size());
    }

    void campaignStatus_data()
    {
        QTest::addColumn<int>("age"); // seconds since the row's last change
        QTest::addColumn<bool>("otherAccount");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("fallback");
        // The limit is inclusive: at 120 s the send still counts as on its way, and one second
        // later its outcome is unknown and `ok` turns false.
        QTest::newRow("pending, 120 s") << 120 << false << true << "pending" << false;
        QTest::newRow("pending, 121 s") << 121 << false << false << "unknown" << false;
        QTest::newRow("asked for another account") << 0 << true << true << "pending" << true;
        QTest::newRow("another account, 121 s") << 121 << true << false << "unknown" << false;
    }
    void campaignStatus()
    {
        QFETCH(int, age);
        QFETCH(bool, otherAccount);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        QFETCH(bool, fallback);
        World w;
        QVERIFY(w.open());
        const QString request = w.send(QStringLiteral("campaign_text"));
        w.f.clock.advanceSecs(age);
        // The wrong account id belongs to no row. The request is then found by its id alone, and
        // the answer says so through `correlation_fallback`.
        const QJsonObject answer = w.f.manager->campaignOutboxStatus(otherAccount ? w.id + 7 : w.id, request);
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), ok);
        QCOMPARE(answer.value(QStringLiteral("status")).toString(), status);
        QCOMPARE(answer.value(QStringLiteral("correlation_fallback")).toBool(), fallback);
        // The answer names the account that really sent the text, even when another was asked for.
        if (ok)
            QCOMPARE(answer.value(QStringLiteral("account_id")).toInteger(), w.id);
        // The query only reads. Although it may have answered "unknown", the row stays "pending",
        // so a late answer can still settle it.
        QCOMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("pending"));

        // A request id that matches no row is answered with an error, as is an account id of 0,
        // which is refused even though the request itself exists.
        QCOMPARE(
            w.f.manager->campaignOutboxStatus(w.id, QStringLiteral("nobody")).value(QStringLiteral("error")).toString(),
            QStringLiteral("درخواست کمپین به\u200cصورت یکتا قابل تطبیق نیست."));
        QCOMPARE(w.f.manager->campaignOutboxStatus(0, request).value(QStringLiteral("error")).toString(),
                 QStringLiteral("درخواست نامعتبر است."));
    }

    void campaignTextNeedsAReadyAccount()
    {
        World w;
        QVERIFY(w.open());
        // Only the transport state is changed; the account stays verified and meant to be online.
        // That alone is enough to refuse the text.
        QVERIFY(w.f.execute({QStringLiteral("UPDATE communication_accounts SET transport_state='connecting'")}));
        QCOMPARE(
            w.f.manager->sendCampaignText(w.id, kPeer, QStringLiteral("x")).value(QStringLiteral("error")).toString(),
            QStringLiteral("حساب شخصی برای ارسال کمپین متصل و آماده نیست."));
        QCOMPARE(w.f.manager->sendCampaignText(w.id + 9, kPeer, QStringLiteral("x"))
                     .value(QStringLiteral("error"))
                     .toString(),
                 QStringLiteral("حساب متصل برای ارسال کمپین پیدا نشد: "));
        // Both refusals come before anything is stored. This differs from a command that could not
        // be written, which leaves a failed row behind.
        QVERIFY(w.link.commands.isEmpty());
        QCOMPARE(w.f.count(QStringLiteral("personal_outbox")), 0);
    }

    void mediaSends()
    {
        World w;
        QVERIFY(w.open());
        const QString file = w.f.env.root() + QStringLiteral("/voice note.ogg");
        QVERIFY(writeFile(file, "ogg"));
        // An empty type, a type that is not supported and a folder in place of a file are each
        // refused before a command is written.
        QVERIFY(!w.f.manager->sendPersonalMedia(w.id, kPeer, file, QString()));
        QVERIFY(!w.f.manager->sendPersonalMedia(w.id, kPeer, file, QStringLiteral("sticker")));
        QVERIFY(!w.f.manager->sendPersonalMedia(w.id, kPeer, w.f.env.root(), QStringLiteral("photo")));
        QVERIFY(w.link.commands.isEmpty());

        // The path and the type are trimmed and the type is put in lower case, so " PHOTO "
        // becomes "photo". The blank inside the file name must survive. The type comes from the
        // argument: this file ends in ".ogg" and is still sent as a photo.
        QVERIFY(w.f.manager->sendPersonalMedia(w.id, kPeer, QStringLiteral(" %1 ").arg(file),
                                               QStringLiteral("  PHOTO "), QStringLiteral("  ")));
        QCOMPARE(w.link.commands.size(), 1);
        const QJsonObject command = w.link.commands.first();
        QCOMPARE(command.value(QStringLiteral("mediaType")).toString(), QStringLiteral("photo"));
        // The caption goes to the bridge just as it was given, blanks included.
        QCOMPARE(command.value(QStringLiteral("caption")).toString(), QStringLiteral("  "));
        // The command carries the path with the platform's separators, while the outbox row
        // checked below keeps the form with forward slashes.
        QCOMPARE(command.value(QStringLiteral("path")).toString(), QDir::toNativeSeparators(file));
        // A blank caption gives the message no text to show, so the file name takes its place.
        QCOMPARE(w.f.value(QStringLiteral("SELECT text || '|' || message_type FROM personal_messages")).toString(),
                 QStringLiteral("voice note.ogg|photo"));
        QCOMPARE(w.outbox(QStringLiteral("kind || '|' || local_path")), QStringLiteral("media|") + file);
    }

    // A message deleted on the service keeps no media, whatever comes later for it.
    void deletedMessagesGetNoMediaBack()
    {
        World w;
        QVERIFY(w.open());
        const QString file = w.f.env.root() + QStringLiteral("/a.jpg");
        QVERIFY(writeFile(file, "jpeg"));
        QVERIFY(w.f.manager->sendPersonalMedia(w.id, kPeer, file, QStringLiteral("photo"), QStringLiteral("look")));
        const QString request = w.outbox(QStringLiteral("request_id"));
        // The echo names the message; it is deleted; then the late acknowledgement comes.
        QJsonObject echo = InboxFixture::messageEvent(w.id, kPeer, QStringLiteral("m-9"), QStringLiteral("look"),
                                                      w.f.nowSecs(), QStringLiteral("outgoing"));
        // Replaces the payload of the ready-made event with one that names a file, so that the
        // message has media which the deletion must clear.
        echo.insert(QStringLiteral("payload"),
                    QJsonObject{{QStringLiteral("text"), QStringLiteral("look")},
                                {QStringLiteral("file_inline"),
                                 QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f-9")}}}});
        w.f.feed(echo);
        QVERIFY(w.f.manager->personalMessageAction(w.id, kPeer, QStringLiteral("m-9"), QStringLiteral("delete")));
        // The delete has a request id of its own, apart from that of the send. Its answer is fed
        // first, and the send's late answer with the file id follows.
        const QString action = w.link.commands.last().value(QStringLiteral("requestId")).toString();
        w.f.feed(QStringLiteral("message_action_result"), w.id,
                 {{QStringLiteral("requestId"), action},
                  {QStringLiteral("chatId"), kPeer},
                  {QStringLiteral("messageId"), QStringLiteral("m-9")},
                  {QStringLiteral("action"), QStringLiteral("delete")}});
        w.f.feed(QStringLiteral("media_send_success"), w.id,
                 {{QStringLiteral("requestId"), request},
                  {QStringLiteral("messageId"), QStringLiteral("m-9")},
                  {QStringLiteral("file_id"), QStringLiteral("f-9")}});
        // A preview is addressed by the file id alone, so it could find its way back to the
        // message without naming it.
        w.f.feed(QStringLiteral("media_preview_success"), w.id,
                 {{QStringLiteral("fileId"), QStringLiteral("f-9")},
                  {QStringLiteral("path"), file},
                  {QStringLiteral("quality"), QStringLiteral("thumb")}});
        // A history page that lists the message with its file.
        w.f.manager->storeHistoryPage(
            w.id, kPeer,
            QJsonObject{{QStringLiteral("messages"),
                         QJsonArray{QJsonObject{{QStringLiteral("message_id"), QStringLiteral("m-9")},
                                                {QStringLiteral("text"), QStringLiteral("look")},
                                                {QStringLiteral("file_inline"),
                                                 QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f-9")}}}}}}});
        // The columns are joined into one string, so each must hold a value: a NULL in
        // `media_json` would make the whole expression NULL. Expected are the status "deleted", no
        // media, and the deleted flag set.
        QCOMPARE(w.f.value(QStringLiteral("SELECT delivery_status || '|' || media_json || '|' || is_deleted "
                                          "FROM personal_messages"))
                     .toString(),
                 QStringLiteral("deleted||1"));
        // What the page reads must agree with the table: the deleted message is still listed, but
        // without its media.
        const QJsonArray rows = w.f.manager->personalMessages(w.id, kPeer, 30);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QStringLiteral("media_json")).toString(), QString());
        // Deleting the message does not change what became of the send; its outbox row still ends
        // as "sent".
        QCOMPARE(w.outbox(QStringLiteral("status")), QStringLiteral("sent"));
    }

    // ---- message actions ----

    void actionArguments_data()
    {
        // Each call is written as the operation and its arguments, separated by colons.
        // "action:edit:" ends in a colon so that the text argument exists and is empty, which the
        // test body relies on when it reads the third part.
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("written");
        // The blanks around the id must not hide that the target is the chat the message came
        // from.
        QTest::newRow("forward to itself") << "forward: u0peer " << false;
        QTest::newRow("forward") << "forward:u0other" << true;
        QTest::newRow("pin in capitals") << "action:Pin:" << false;
        QTest::newRow("edit without text") << "action:edit:" << false;
        // An edit needs some text, but blanks count as text and are passed on untrimmed. A
        // reaction made only of a blank is refused, as the last row shows.
        QTest::newRow("edit with blanks") << "action:edit:  " << true;
        QTest::newRow("delete locally") << "action:delete_local:" << true;
        QTest::newRow("delete after 0 s") << "delete:0" << false;
        QTest::newRow("delete after 1 s") << "delete:1" << true;
        // The delay may run from 1 s up to 30 days: 30 × 86400 = 2592000 s, with both ends
        // allowed.
        QTest::newRow("delete after 30 days") << "delete:2592000" << true;
        QTest::newRow("delete after 30 days and 1 s") << "delete:2592001" << false;
        QTest::newRow("share link") << "share" << true;
        QTest::newRow("empty reaction") << "react: " << false;
    }
    void actionArguments()
    {
        QFETCH(QString, call);
        QFETCH(bool, written);
        World w;
        QVERIFY(w.open());
        AccountManager &m = *w.f.manager;
        const QStringList parts = call.split(QLatin1Char(':'));
        const QString op = parts.first();
        const QString mid = QStringLiteral("m-1");
        bool answer = false;
        if (op == QLatin1String("forward"))
            answer = m.forwardPersonalMessage(w.id, kPeer, mid, parts.at(1));
        else if (op == QLatin1String("action"))
            answer = m.personalMessageAction(w.id, kPeer, mid, parts.at(1), parts.at(2));
        else if (op == QLatin1String("delete"))
            answer = m.schedulePersonalMessageDeletion(w.id, kPeer, mid, parts.at(1).toInt());
        else if (op == QLatin1String("share"))
            answer = m.requestPersonalMessageShareUrl(w.id, kPeer, mid);
        else
            answer = m.reactPersonalMessage(w.id, kPeer, mid, parts.at(1));
        QCOMPARE(answer, written);
        // A refused call must leave no command behind, and an accepted one writes exactly one.
        QCOMPARE(w.link.commands.size(), written ? 1 : 0);
        if (op == QLatin1String("action") && written)
            QCOMPARE(w.link.commands.first().value(QStringLiteral("text")).toString(), parts.at(2));
    }

    // The reaction row at once, and after the service's answer.
    void reactions_data()
    {
        QTest::addColumn<int>("storedCount"); // the count others gave before, 0 for no row
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("answer"); // result, error or none
        QTest::addColumn<QString>("now");    // count:mine right after the call, "none" for no row
        QTest::addColumn<QString>("after");
        // The answer gives no count, so the stored 5 stays as it is and only the mark for the
        // operator's own reaction is set.
        QTest::newRow("add to 5, confirmed without a count (kept)") << 5 << false << "result"
                                                                    << "5:1"
                                                                    << "5:1";
        // With no row before, the reaction appears at once as 1 and the operator's own. The
        // refusal takes it away again.
        QTest::newRow("add, refused") << 0 << false << "error"
                                      << "1:1"
                                      << "none";
        // The row disappears with the call. When the service refuses, it comes back as the
        // operator's own with a count of 1, not with the 3 it had before.
        QTest::newRow("remove from 3, refused") << 3 << true << "error"
                                                << "none"
                                                << "1:1";
        QTest::newRow("remove from 3, confirmed") << 3 << true << "result"
                                                  << "none"
                                                  << "none";
    }
    void reactions()
    {
        QFETCH(int, storedCount);
        QFETCH(bool, remove);
        QFETCH(QString, answer);
        QFETCH(QString, now);
        QFETCH(QString, after);
        World w;
        QVERIFY(w.open());
        // For a removal the stored reaction is marked as the operator's own, since that is the one
        // being taken back.
        if (storedCount > 0)
            QVERIFY(w.f.execute(
                {QStringLiteral("INSERT INTO personal_message_reactions(account_id, remote_chat_id, "
                                "message_id, reaction_id, reaction_count, mine) VALUES(%1,'%2','m-1','👍',%3,%4)")
                     .arg(w.id)
                     .arg(kPeer)
                     .arg(storedCount)
                     .arg(remove ? 1 : 0)}));
        // Turns the row into "count:mine", or "none" when there is no row, so that both states can
        // be written in the table.
        auto row = [&] {
            const QString value =
                w.f.value(QStringLiteral("SELECT reaction_count || ':' || mine FROM personal_message_reactions"))
                    .toString();
            return value.isEmpty() ? QStringLiteral("none") : value;
        };
        QSignalSpy changes(w.f.manager.get(), &AccountManager::personalDataChanged);
        // The id has blanks around it and must be trimmed, as the stored row and the later answer
        // use "m-1".
        QVERIFY(w.f.manager->reactPersonalMessage(w.id, kPeer, QStringLiteral(" m-1 "), QStringLiteral("👍"), remove));
        QCOMPARE(row(), now);
        // The page is told once, before the service has answered, so the reaction shows without
        // delay.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(1).toString(), QStringLiteral("reactions"));
        const QString request = w.link.commands.first().value(QStringLiteral("requestId")).toString();
        w.f.feed(answer == QLatin1String("error") ? QStringLiteral("message_reaction_error")
                                                  : QStringLiteral("message_reaction_result"),
                 w.id,
                 {{QStringLiteral("requestId"), request},
                  {QStringLiteral("chatId"), kPeer},
                  {QStringLiteral("messageId"), QStringLiteral("m-1")},
                  {QStringLiteral("reactionId"), QStringLiteral("👍")},
                  {QStringLiteral("remove"), remove}});
        QCOMPARE(row(), after);
    }

    void reactionNotWrittenChangesNothing()
    {
        World w;
        QVERIFY(w.open());
        w.link.failWrites = true;
        // The reaction is shown at once only when its command was written. Here neither a row nor
        // an open request may remain, as no answer would come to correct them.
        QVERIFY(!w.f.manager->reactPersonalMessage(w.id, kPeer, QStringLiteral("m-1"), QStringLiteral("👍")));
        QCOMPARE(w.f.count(QStringLiteral("personal_message_reactions")), 0);
        QCOMPARE(w.f.bridgeSide().pendingRequests().size(), 0);
    }

    // A confirmed edit stores the text that was sent; a late answer is dropped whole.
    void editConfirmedAndLateAnswers()
    {
        World w;
        QVERIFY(w.open());
        w.f.feed(InboxFixture::messageEvent(w.id, kPeer, QStringLiteral("m-1"), QStringLiteral("old"), w.f.nowSecs()));
        QVERIFY(w.f.manager->personalMessageAction(w.id, kPeer, QStringLiteral("m-1"), QStringLiteral("edit"),
                                                   QStringLiteral("new text")));
        const QString edit = w.link.commands.last().value(QStringLiteral("requestId")).toString();
        // The answer names the message and the action but not the new text. The stored text must
        // therefore come from what was kept with the request.
        w.f.feed(QStringLiteral("message_action_result"), w.id,
                 {{QStringLiteral("requestId"), edit},
                  {QStringLiteral("chatId"), kPeer},
                  {QStringLiteral("messageId"), QStringLiteral("m-1")},
                  {QStringLiteral("action"), QStringLiteral("edit")}});
        QCOMPARE(w.f.message(w.id, QStringLiteral("m-1"), QStringLiteral("text")).toString(),
                 QStringLiteral("new text"));

        QVERIFY(w.f.manager->reactPersonalMessage(w.id, kPeer, QStringLiteral("m-1"), QStringLiteral("👍")));
        const QString react = w.link.commands.last().value(QStringLiteral("requestId")).toString();
        // One second past the 120 s limit, the watchdog tick gives up the request before its
        // answer arrives.
        w.f.clock.advanceSecs(121);
        w.f.bridgeSide().bridgeWatchdogTick();
        QSignalSpy events(w.f.manager.get(), &AccountManager::userAccountEvent);
        // In time, this refusal would remove the reaction. Coming late it matches no open request,
        // so it is not passed on as an event and the row stays.
        w.f.feed(QStringLiteral("message_reaction_error"), w.id,
                 {{QStringLiteral("requestId"), react},
                  {QStringLiteral("chatId"), kPeer},
                  {QStringLiteral("messageId"), QStringLiteral("m-1")},
                  {QStringLiteral("reactionId"), QStringLiteral("👍")}});
        QCOMPARE(events.count(), 0);
        QCOMPARE(w.f.count(QStringLiteral("personal_message_reactions")), 1);
    }
};

// Builds a `main` with a QCoreApplication: the tests need an event loop for the polling checks but
// no display. The moc file is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestPersonalOutbox)
#include "tst_personaloutbox.moc"
