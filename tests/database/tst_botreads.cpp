#include "support/database/botdatabase.h"

#include <QJsonDocument>
#include <QtTest>

// The reads the moderation bot decides on tell "none" from "could not read": a missing row
// is an empty answer, a missing table or a closed connection a failure with SQLite's text,
// while the invokables of the same rows keep answering their empty value.

namespace {

enum class Read { Group, Channels, Standing, Recorded, Warnings };

// One read as (ok, error, value in a comparable text form).
struct Answer
{
    bool ok = false;
    QString error;
    QString value;
};

template<class T>
Answer answerOf(const Result<T> &result, const QString &value)
{
    return {result.ok(), result.error(), value};
}

Answer read(Database &db, Read which)
{
    const QString chat = QStringLiteral("g0reads");
    const QString user = QStringLiteral("u0reader");
    switch (which) {
    case Read::Group: {
        const auto r = db.groupRow(chat);
        return answerOf(r, QString::fromUtf8(QJsonDocument(r.value()).toJson(QJsonDocument::Compact)));
    }
    case Read::Channels: {
        const auto r = db.requiredChannelRows(chat);
        return answerOf(r, QString::fromUtf8(QJsonDocument(r.value()).toJson(QJsonDocument::Compact)));
    }
    case Read::Standing: {
        const auto r = db.memberStanding(chat, user);
        const Database::MemberStanding s = r.value();
        return answerOf(r, QStringLiteral("%1 %2 %3 [%4] %5")
                               .arg(s.exempt).arg(s.owner).arg(s.role, s.status).arg(s.mutedUntil));
    }
    case Read::Recorded: {
        const auto r = db.messageRecorded(chat, QStringLiteral("17"));
        return answerOf(r, r.value() ? QStringLiteral("recorded") : QStringLiteral("not recorded"));
    }
    case Read::Warnings: {
        const auto r = db.warningCount(chat, user);
        return answerOf(r, QString::number(r.value()));
    }
    }
    return {};
}

// What the invokable over the same row answers, in the same text form.
QString invokableAnswer(Database &db, Read which)
{
    const QString chat = QStringLiteral("g0reads");
    const QString user = QStringLiteral("u0reader");
    switch (which) {
    case Read::Group:
        return QString::fromUtf8(QJsonDocument(db.getGroup(chat)).toJson(QJsonDocument::Compact));
    case Read::Channels:
        return QString::fromUtf8(QJsonDocument(db.getRequiredChannels(chat)).toJson(QJsonDocument::Compact));
    case Read::Standing:
        return QStringLiteral("%1 %2 %3 [%4] %5")
            .arg(db.isExempt(chat, user)).arg(db.isOwner(chat, user))
            .arg(db.getMemberRole(chat, user), db.getRubikaStatus(chat, user))
            .arg(db.getMutedUntil(chat, user));
    case Read::Recorded:
        return db.messageExists(chat, QStringLiteral("17")) ? QStringLiteral("recorded") : QStringLiteral("not recorded");
    case Read::Warnings:
        return QString::number(db.getWarnCount(chat, user));
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Read)

class TestBotReads : public QObject
{
    Q_OBJECT

private slots:
    void noneIsAnAnswer_data();
    void noneIsAnAnswer();
    void storedValuesAreRead_data();
    void storedValuesAreRead();
    void failureIsNotNone_data();
    void failureIsNotNone();
    void closedDatabaseFails_data();
    void closedDatabaseFails();
};

void TestBotReads::noneIsAnAnswer_data()
{
    QTest::addColumn<Read>("which");
    QTest::addColumn<QString>("none");
    QTest::newRow("group without row") << Read::Group << "{}";
    QTest::newRow("no required channels") << Read::Channels << "[]";
    QTest::newRow("member without row") << Read::Standing << "0 0 member [] 0";
    QTest::newRow("message not recorded") << Read::Recorded << "not recorded";
    QTest::newRow("no warnings") << Read::Warnings << "0";
}

void TestBotReads::noneIsAnAnswer()
{
    QFETCH(Read, which);
    QFETCH(QString, none);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    const Answer answer = read(bot.db(), which);
    QVERIFY2(answer.ok, qPrintable(answer.error));
    QVERIFY(answer.error.isEmpty());
    QCOMPARE(answer.value, none);
    QCOMPARE(invokableAnswer(bot.db(), which), none);
}

void TestBotReads::storedValuesAreRead_data()
{
    QTest::addColumn<Read>("which");
    QTest::addColumn<QString>("stored");
    QTest::newRow("group row") << Read::Group << "owner u0reader";
    QTest::newRow("required channel") << Read::Channels << "c0news";
    QTest::newRow("muted owner, creator status") << Read::Standing << "1 1 muted [Creator] 160";
    QTest::newRow("recorded message") << Read::Recorded << "recorded";
    QTest::newRow("two warnings") << Read::Warnings << "2";
}

void TestBotReads::storedValuesAreRead()
{
    QFETCH(Read, which);
    QFETCH(QString, stored);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    const QString chat = QStringLiteral("g0reads");
    const QString user = QStringLiteral("u0reader");
    QVERIFY(bot->ensureGroupExists(chat, "Reads"));
    QVERIFY(bot->updateGroupSetting(chat, "owner_id", user));
    QVERIFY(bot->addRequiredChannel(chat, "c0news", "News"));
    QVERIFY(bot->setRubikaStatus(chat, user, "Creator"));
    QVERIFY(bot->muteUser(chat, user, 60));
    QVERIFY(bot->recordMessage(chat, user, "text", "17"));
    QCOMPARE(bot->recordWarning(chat, user, "a", "bot"), 1);
    QCOMPARE(bot->recordWarning(chat, user, "b", "bot"), 2);

    const Answer answer = read(bot.db(), which);
    QVERIFY2(answer.ok, qPrintable(answer.error));
    switch (which) {
    case Read::Group:
        QCOMPARE(bot->groupRow(chat).value().value("owner_id").toString(), user);
        break;
    case Read::Channels:
        QCOMPARE(bot->requiredChannelRows(chat).value().first().toObject().value("channel_chat_id").toString(),
                 QStringLiteral("c0news"));
        break;
    default:
        QCOMPARE(answer.value, stored.replace("160", QString::number(bot.now() + 60)));
    }
    QCOMPARE(invokableAnswer(bot.db(), which), answer.value);
}

void TestBotReads::failureIsNotNone_data()
{
    QTest::addColumn<Read>("which");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("none");
    QTest::newRow("group row") << Read::Group << "groups" << "{}";
    QTest::newRow("required channels") << Read::Channels << "required_channels" << "[]";
    QTest::newRow("member standing, members gone") << Read::Standing << "group_members" << "0 0 member [] 0";
    QTest::newRow("member standing, groups gone") << Read::Standing << "groups" << "0 0 member [] 0";
    QTest::newRow("message claim check") << Read::Recorded << "messages" << "not recorded";
    QTest::newRow("warning count") << Read::Warnings << "group_warning_counts" << "0";
}

void TestBotReads::failureIsNotNone()
{
    QFETCH(Read, which);
    QFETCH(QString, table);
    QFETCH(QString, none);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    // Read once first, so that the statement is prepared and cached when its table goes.
    QVERIFY(read(bot.db(), which).ok);
    QVERIFY(bot.exec(QStringLiteral("DROP TABLE %1").arg(table)));

    const Answer answer = read(bot.db(), which);
    QVERIFY(!answer.ok);
    QVERIFY2(answer.error.contains(QStringLiteral("no such table")), qPrintable(answer.error));
    QCOMPARE(answer.value, none);
    // The invokables keep their answers for the pages.
    QCOMPARE(invokableAnswer(bot.db(), which), none);
}

void TestBotReads::closedDatabaseFails_data()
{
    QTest::addColumn<Read>("which");
    QTest::newRow("group row") << Read::Group;
    QTest::newRow("required channels") << Read::Channels;
    QTest::newRow("member standing") << Read::Standing;
    QTest::newRow("message claim check") << Read::Recorded;
    QTest::newRow("warning count") << Read::Warnings;
}

void TestBotReads::closedDatabaseFails()
{
    QFETCH(Read, which);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    bot->closeConnection();
    const Answer answer = read(bot.db(), which);
    QVERIFY(!answer.ok);
    QVERIFY(!answer.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestBotReads)
#include "tst_botreads.moc"
