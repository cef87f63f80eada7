#include "partfixture.h"

#include <QSignalSpy>
#include <QtTest>

// The persistent outbox built alone on the accounts context, with the inbox as its neighbour:
// a send is stored before its command is written through the context's link, its request
// waits in the context's bookkeeping, and a write that fails leaves the row for the resend.
class TestOutboxPart : public QObject
{
    Q_OBJECT

    struct World
    {
        PartFixture f;
        PersonalParts p{f.context};
        qint64 id = 0;

        // A column of the newest outbox row, and the statuses of the local copies of own sends.
        QString newest(const QString &column) const
        {
            return f.value(QStringLiteral("SELECT %1 FROM personal_outbox ORDER BY id DESC LIMIT 1").arg(column))
                .toString();
        }
        QString copies() const
        {
            return f
                .value(QStringLiteral("SELECT group_concat(delivery_status) FROM personal_messages "
                                      "WHERE direction='outgoing'"))
                .toString();
        }
    };

private slots:
    void textStoredThenWritten()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        QSignalSpy changed(&w.f.context, &AccountsContext::dataChanged);
        QVERIFY(w.p.outbox.sendText(w.id, QStringLiteral(" u0peer "), QStringLiteral("سلام"), QString()));
        const QList<QJsonObject> commands = w.f.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().value(QStringLiteral("command")).toString(), QStringLiteral("send_text"));
        QCOMPARE(commands.first().value(QStringLiteral("target")).toString(), QStringLiteral("u0peer"));
        const QString requestId = commands.first().value(QStringLiteral("requestId")).toString();
        QCOMPARE(w.p.outbox.lastStoredRequestId(), requestId);
        QVERIFY(w.f.context.pending.contains(requestId));
        QCOMPARE(w.newest(QStringLiteral("request_id")), requestId);
        QCOMPARE(w.newest(QStringLiteral("status")), QStringLiteral("pending"));
        QCOMPARE(w.copies(), QStringLiteral("pending"));
        // The local row is the inbox's: it is listed and found by the search index.
        QCOMPARE(w.p.inbox.messages(w.id, QStringLiteral("u0peer"), 30, 0).size(), 1);
        QVERIFY(changed.wait(2000));
    }

    void failedWriteKeepsTheRowForTheResend()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        w.f.link.failWrites = true;
        QVERIFY(!w.p.outbox.sendText(w.id, QStringLiteral("u0peer"), QStringLiteral("hi"), QString()));
        // Stored before the write: the entry stays, failed and due again, and nothing waits.
        QVERIFY(!w.p.outbox.lastStoredRequestId().isEmpty());
        QCOMPARE(w.f.context.pending.size(), 0);
        QCOMPARE(w.newest(QStringLiteral("status")), QStringLiteral("failed"));
        QCOMPARE(w.copies(), QStringLiteral("failed"));

        // The resend runs only while the inbox is shown, once its time has come.
        w.f.link.failWrites = false;
        w.p.inbox.setInboxActive(true);
        w.f.takeCommands();
        w.f.clock.advanceSecs(PersonalOutbox::kFirstRetrySecs);
        w.p.outbox.retryTick();
        const QList<QJsonObject> resent = w.f.takeCommands();
        QCOMPARE(resent.size(), 1);
        QCOMPARE(resent.first().value(QStringLiteral("text")).toString(), QStringLiteral("hi"));
        QVERIFY(resent.first().value(QStringLiteral("requestId")).toString() != w.p.outbox.lastStoredRequestId());
        QCOMPARE(w.newest(QStringLiteral("status")), QStringLiteral("pending"));
    }

    void campaignTextNeedsAReadyAccount()
    {
        World w;
        w.id = w.f.open();
        QVERIFY(w.id);
        QJsonObject answer = w.p.outbox.sendCampaignText(w.id, QStringLiteral("u0peer"), QStringLiteral("offer"));
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(w.f.takeCommands().isEmpty());
        QVERIFY(w.f.execute({QStringLiteral("UPDATE communication_accounts SET status='verified', "
                                            "transport_state='connected', desired_state='online' WHERE id=%1")
                                 .arg(w.id)}));
        answer = w.p.outbox.sendCampaignText(w.id, QStringLiteral("u0peer"), QStringLiteral("offer"));
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        const QString requestId = answer.value(QStringLiteral("request_id")).toString();
        QCOMPARE(w.f.takeCommands().size(), 1);
        QVERIFY(w.f.context.pending.contains(requestId));
        QCOMPARE(w.p.outbox.campaignStatus(w.id, requestId).value(QStringLiteral("status")).toString(),
                 QStringLiteral("pending"));
    }
};

QTEST_MAIN(TestOutboxPart)
#include "tst_outboxpart.moc"
