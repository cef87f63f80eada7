// What the fake user-account service shows a person when it runs as a program: its two accounts
// sign in (one with a code, one with a two-step password and then a code) through the client
// library, and see the group and the customers' chats with their history; a send is added to
// the history and counted.
#include "fakeuseraccountservice.h"
#include "fakeuseraccountworld.h"
#include "tirsana/account/account.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace tirsana;
using namespace tirsana::account;

namespace {

// Outcome of one sign-in attempt. account is set only when start() returned no error, so callers
// test that pointer first and read error when it is null. prompts stays empty if the account could
// not even be created.
struct SignIn
{
    std::shared_ptr<Account> account;
    QStringList prompts;
    Error error;
};

// Signs in with the phone, answering the password prompt with password and any other prompt
// with code.
SignIn signIn(const FakeUserAccountService &fake, const QString &sessionPath, const QString &phone, const QString &code,
              const QString &password)
{
    SignIn result;
    // The list is held by shared pointer because the provider lambda keeps its own share. It can
    // then still append if the account calls it after this function has returned.
    auto prompts = std::make_shared<QStringList>();
    auto made = Account::create(
        {withPhoneNumber(phone), withFileSessionPassphrase(sessionPath, QString(64, 'a')),
         withCodeProvider([prompts, code, password](const Context &, const QString &prompt) -> Result<QString> {
             prompts->append(prompt);
             // The prompt is recorded before the limit is checked, so a fifth prompt appears in
             // the list and is then refused. Without the limit, a wrong answer, which is the same
             // each time, could be asked for again and again.
             if (prompts->size() > 4)
                 return makeError(QStringLiteral("asked too often"));
             return prompt.contains(QLatin1String("Password")) ? password : code;
         }),
         withTimeout(30000), withProxy(fake.proxyUrl())});
    if (!made.ok()) {
        result.error = made.error();
        return result;
    }
    result.error = made.value()->start(Context::background());
    // Copied after start() has returned, since the provider fills the list during that call.
    result.prompts = *prompts;
    // A failed account is closed here and not handed out, so a caller has something to close only
    // when account is set.
    if (result.error)
        made.value()->close();
    else
        result.account = made.value();
    return result;
}

} // namespace

// All tests and data rows share one service and one world, so a sent or edited message is still
// there for the tests that follow. They stay independent by using different customers and
// different session files.
class TestFakeUserAccountWorld : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsIn_data();
    void signsIn();
    void chatsHistoryAndSends();
    void editsAreKept_data();
    void editsAreKept();

private:
    // Declared before m_world, which is built on it. Members are destroyed in reverse order, so
    // the world goes first and the service outlives it.
    std::unique_ptr<FakeUserAccountService> m_fake;
    std::unique_ptr<FakeUserAccountWorld> m_world;
    // Holds one session file per sign-in, each with its own name. A reused file would let the
    // client resume the stored session without prompting, and the prompt checks in signsIn would
    // fail.
    QTemporaryDir m_dir;
};

void TestFakeUserAccountWorld::initTestCase()
{
    m_fake = std::make_unique<FakeUserAccountService>();
    QVERIFY(m_fake->isValid());
    // Must come before the first sign-in, because the accounts made in signIn() reach the service
    // through its proxy.
    m_fake->installInProcess();
    m_world = std::make_unique<FakeUserAccountWorld>(*m_fake);
}

void TestFakeUserAccountWorld::signsIn_data()
{
    QTest::addColumn<int>("login");
    QTest::addColumn<bool>("rightCode");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QStringList>("prompts"); // how each prompt begins
    QTest::addColumn<bool>("signedIn");

    QTest::newRow("code") << 0 << true << true << QStringList{"Code"} << true;
    // prompts lists how the exchange has to begin, not all of it: a refused code may be asked for
    // again before the attempt ends.
    QTest::newRow("wrong code") << 0 << false << true << QStringList{"Code"} << false;
    QTest::newRow("two-step password, then code") << 1 << true << true << QStringList{"Password", "Code"} << true;
    // Only the password prompt is expected, as a wrong password must not get as far as the code.
    QTest::newRow("wrong two-step password") << 1 << true << false << QStringList{"Password"} << false;
}

void TestFakeUserAccountWorld::signsIn()
{
    QFETCH(int, login);
    QFETCH(bool, rightCode);
    QFETCH(bool, rightPassword);
    QFETCH(QStringList, prompts);
    QFETCH(bool, signedIn);
    const FakeUserAccountWorld::Login account = FakeUserAccountWorld::logins().at(login);
    // The row's name becomes the file name, for example "wrong code.json", so each row starts
    // without a stored session.
    const SignIn result = signIn(*m_fake, m_dir.filePath(QStringLiteral("%1.json").arg(QTest::currentDataTag())),
                                 account.phone, rightCode ? account.code : QStringLiteral("99999"),
                                 rightPassword ? account.password : QStringLiteral("not-the-password"));
    QCOMPARE(bool(result.account), signedIn);
    // At least, not exactly, the expected number, because of repeated prompts. The size check also
    // has to come first, as the loop below indexes result.prompts by the expected positions.
    QVERIFY2(result.prompts.size() >= prompts.size(), qPrintable(result.prompts.join(QLatin1Char('|'))));
    for (int i = 0; i < prompts.size(); ++i)
        QVERIFY2(result.prompts.at(i).startsWith(prompts.at(i)), qPrintable(result.prompts.join(QLatin1Char('|'))));
    // Needs a row that expects two prompts, which is the successful two-step sign-in. There the
    // first prompt is the password one and has to show the account's hint.
    if (!account.hint.isEmpty() && prompts.size() > 1)
        QVERIFY(result.prompts.at(0).contains(account.hint));
    if (result.account)
        result.account->close();
}

void TestFakeUserAccountWorld::chatsHistoryAndSends()
{
    const FakeUserAccountWorld::Login login = FakeUserAccountWorld::logins().at(0);
    const SignIn signedIn =
        signIn(*m_fake, m_dir.filePath(QStringLiteral("chats.json")), login.phone, login.code, login.password);
    QVERIFY2(signedIn.account, qPrintable(errorText(signedIn.error)));
    const Context ctx = Context::background();

    const auto chats = signedIn.account->getChats(ctx);
    QVERIFY2(chats.ok(), qPrintable(errorText(chats.error())));
    const QJsonArray rows = chats.value().toJsonObject().value(QStringLiteral("chats")).toArray();
    // One row for the group and one for each customer. The customers are then looked up by guid,
    // so the order of the rows does not matter.
    QCOMPARE(rows.size(), 1 + FakeUserAccountWorld::customerCount);
    QStringList guids;
    for (const QJsonValue &row : rows)
        guids << row.toObject().value(QStringLiteral("object_guid")).toString();
    for (int i = 0; i < FakeUserAccountWorld::customerCount; ++i)
        QVERIFY(guids.contains(FakeUserAccountWorld::customerGuid(i)));

    // Customer 3 is not among those editsAreKept uses (4, 5 and 6), which counts on a history of
    // exactly two messages.
    const QString customer = FakeUserAccountWorld::customerGuid(3);
    // Asks the service anew on every call. A failed request gives an empty array, which the size
    // checks then report as a mismatch.
    const auto history = [&] {
        const auto answer = signedIn.account->getChatHistory(ctx, customer, QString(), 50);
        return answer.ok() ? answer.value().toJsonObject().value(QStringLiteral("messages")).toArray() : QJsonArray();
    };
    QCOMPARE(history().size(), 2);
    // The count is compared with its value before the send, so the test does not depend on what
    // was sent earlier.
    const int sentBefore = m_world->sentCount();
    const auto sent = signedIn.account->sendMessage(ctx, customer, QStringLiteral("سفارش شما ارسال شد."));
    QVERIFY2(sent.ok(), qPrintable(errorText(sent.error())));
    QCOMPARE(m_world->sentCount(), sentBefore + 1);
    const QJsonArray after = history();
    QCOMPARE(after.size(), 3);
    QCOMPARE(after.last().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("سفارش شما ارسال شد."));
    signedIn.account->close();
}

// An edit of the account's own message is kept by the service: the history and the chat list
// both show the new text at the message's own time, as after a restart of the program; a
// customer's message, or one that is not there, is refused and stays as it was.
void TestFakeUserAccountWorld::editsAreKept_data()
{
    QTest::addColumn<int>("which"); // 1: the account's own reply, 0: the customer's message, -1: none
    QTest::addColumn<bool>("kept");
    QTest::newRow("own message") << 1 << true;
    QTest::newRow("the customer's message") << 0 << false;
    QTest::newRow("no such message") << -1 << false;
}

void TestFakeUserAccountWorld::editsAreKept()
{
    QFETCH(int, which);
    QFETCH(bool, kept);
    const FakeUserAccountWorld::Login login = FakeUserAccountWorld::logins().at(0);
    const SignIn signedIn =
        signIn(*m_fake, m_dir.filePath(QStringLiteral("edits.json")), login.phone, login.code, login.password);
    QVERIFY2(signedIn.account, qPrintable(errorText(signedIn.error)));
    const Context ctx = Context::background();
    // Each row gets its own customer: -1 gives 4, 0 gives 5 and 1 gives 6. An edit kept in one row
    // therefore cannot alter the history that another row starts from.
    const QString customer = FakeUserAccountWorld::customerGuid(5 + which);
    const auto history = [&] {
        const auto answer = signedIn.account->getChatHistory(ctx, customer, QString(), 50);
        return answer.ok() ? answer.value().toJsonObject().value(QStringLiteral("messages")).toArray() : QJsonArray();
    };
    // Finds the customer's row by guid and returns its last message, or an empty object if the
    // customer is not listed.
    const auto lastInChatList = [&] {
        const auto chats = signedIn.account->getChats(ctx);
        for (const QJsonValue &row : chats.value().toJsonObject().value(QStringLiteral("chats")).toArray())
            if (row.toObject().value(QStringLiteral("object_guid")).toString() == customer)
                return row.toObject().value(QStringLiteral("last_message")).toObject();
        return QJsonObject();
    };
    const QJsonArray before = history();
    QCOMPARE(before.size(), 2);
    // which is also the index into the history: 0 is the customer's message and 1 the reply. For
    // -1 there is no target, and an id that should match no message is used instead.
    const QJsonObject target = which >= 0 ? before.at(which).toObject() : QJsonObject();
    const QString id = which >= 0 ? target.value(QStringLiteral("message_id")).toString() : QStringLiteral("999999");
    const QString edited = QStringLiteral("سلام، فردا ارسال می‌شود. تایید");
    const auto answer = signedIn.account->editMessage(ctx, customer, id, edited, QString());
    QCOMPARE(answer.ok(), kept);
    const QJsonArray after = history();
    QCOMPARE(after.size(), 2);
    // Both messages are checked in every row. For which = 1 the text at index 0 must stay and the
    // one at index 1 must be the edited text; in the refused rows both texts must stay. The times
    // may not change in any row.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject was = before.at(i).toObject();
        const QJsonObject now = after.at(i).toObject();
        QCOMPARE(now.value(QStringLiteral("time")), was.value(QStringLiteral("time")));
        QCOMPARE(now.value(QStringLiteral("text")).toString(),
                 kept && i == which ? edited : was.value(QStringLiteral("text")).toString());
    }
    // The own reply is the chat's last message: the chat list follows its edit.
    QCOMPARE(lastInChatList().value(QStringLiteral("text")).toString(),
             after.last().toObject().value(QStringLiteral("text")).toString());
    signedIn.account->close();
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFakeUserAccountWorld)
#include "tst_fakeuseraccountworld.moc"
