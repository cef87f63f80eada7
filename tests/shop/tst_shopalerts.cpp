/*
 * Tests the alarms for new orders and receipts: the signals the shop service emits, the sounds it
 * plays and its count of orders that need attention. Each test opens its own fixture, writes rows
 * straight into its database or announces them through the service, then reads what the spies and
 * the fixture's sound list recorded. The poll needs a running event loop, so a test first waits
 * for a signal or for nextTick and only then checks that nothing else came. nextTick moves the
 * order that addMarker creates, so addMarker has to come before it.
 */
#include "support/shop/shopfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

using Login = ShopFixture::Login;

namespace {

// A resource that cannot be opened reads as an empty array, so a missing sound fails the size
// comparison.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The poll runs every 5 s, scaled down in tests. A tick is made visible by moving one order
// into or out of the statuses that need attention, which changes the count and nothing else.
class TestShopAlerts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyKorvaneApplicationNames();
        // 5 s times 0.01 makes a poll about every 50 ms; the 10 s limits of the waits stay in real
        // time.
        TimeScale::setFactor(0.01);
    }

    void embeddedSounds();
    void loginTakesTheBaselineSilently();
    void severalOrdersBetweenTicksGiveOneAlarm();
    void orderAndReceiptInOneTick();
    void botOrderWhileSignedIn();
    void botOrderWhileSignedOut();
    void reviewedReceiptDoesNotAlarm();
    void logoutEmitsNothingAndLoginRepeatsTheCount();
    void passwordChangeOpensThePoll();
    void restoredDatabaseRaisesNoAlarm();
    void watchedValuesNeedAnAdministrator();

private:
    struct Spies
    {
        // Counting starts at construction, so whatever the set-up emitted earlier is not in the
        // counts.
        explicit Spies(ShopService &shop)
            : orders(&shop, &ShopService::newOrderDetected), receipts(&shop, &ShopService::newReceiptDetected),
              attention(&shop, &ShopService::attentionOrderCountChanged)
        {
        }
        QSignalSpy orders;
        QSignalSpy receipts;
        QSignalSpy attention;
    };

    // Waits for the next poll tick by making the attention count move.
    static bool nextTick(ShopFixture &shop, Spies &spies)
    {
        // Without a marker order no row matches, the update changes nothing, and the wait ends in
        // false after 10 s.
        const qint64 marker = shop.scalar("SELECT id FROM shop_orders WHERE order_number='MARKER'").toLongLong();
        const QString status = shop.scalar("SELECT status FROM shop_orders WHERE id=?", {marker}).toString();
        // The marker swings between two statuses: completed to paid adds one to the count, paid to
        // completed takes one away. Either way the count differs at the next tick, which is what
        // gets the signal emitted.
        shop.exec("UPDATE shop_orders SET status=? WHERE id=?", {status == "completed" ? "paid" : "completed", marker});
        // No events run between the update and this line, so the change cannot have been signalled
        // yet and is not missed.
        const int before = spies.attention.count();
        return QTest::qWaitFor([&] { return spies.attention.count() > before; }, 10000);
    }

    // The marker order is taken into the baseline: an administrator signs in again after it.
    static qint64 addMarker(ShopFixture &shop)
    {
        const qint64 id = shop.addOrder("completed", {{}});
        shop.exec("UPDATE shop_orders SET order_number='MARKER' WHERE id=?", {id});
        // Signing in takes the newest ids as already known. Without this second login the marker
        // itself would be a new order and raise an alarm. When nobody is signed in, the test's own
        // later login does the same.
        if (shop.auth().authenticated()) {
            shop.signOut();
            shop.signIn();
        }
        return id;
    }
};

void TestShopAlerts::embeddedSounds()
{
    const QByteArray order = resource(":/shop-sounds/order-arrived.wav");
    const QByteArray receipt = resource(":/shop-sounds/receipt-arrived.wav");
    QCOMPARE(order.size(), 29810);
    QCOMPARE(receipt.size(), 28044);
    for (const QByteArray &wav : {order, receipt}) {
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE");
        // The offsets assume the format chunk right behind the 12-byte RIFF header: 12 plus its
        // own 8-byte header puts the first field at 20.
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));     // PCM
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));     // mono
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(22050)); // rate
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));    // bits
    }
    // Nobody is signed in here: the two notify calls play their sound regardless, in the order
    // called.
    ShopFixture shop(Login::SignedOut);
    QVERIFY(shop.isReady());
    shop->notifyNewOrder();
    shop->notifyNewReceipt();
    QCOMPARE(shop.sounds().played, (QList<QByteArray>{order, receipt}));
}

void TestShopAlerts::loginTakesTheBaselineSilently()
{
    ShopFixture shop(Login::SignedOut);
    QVERIFY(shop.isReady());
    const qint64 order = shop.addOrder("pending_payment", {{}});
    shop.addReceipt(shop.addPayment(order, "submitted", 1000));
    shop.addOrder("paid", {{}});
    Spies spies(shop.shop());
    QVERIFY(shop.signIn());
    QCOMPARE(spies.attention.count(), 1);
    // Two orders wait, one pending and one paid; the receipt of the first does not count as a
    // third.
    QCOMPARE(spies.attention.first().at(0).toInt(), 2);
    addMarker(shop);
    QVERIFY(nextTick(shop, spies));
    QVERIFY(spies.orders.isEmpty());
    QVERIFY(spies.receipts.isEmpty());
    QVERIFY(shop.sounds().played.isEmpty());
}

void TestShopAlerts::severalOrdersBetweenTicksGiveOneAlarm()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    addMarker(shop);
    Spies spies(shop.shop());
    QVERIFY(nextTick(shop, spies));
    qint64 last = 0;
    // The three inserts run without the event loop, so no tick can fall between them: one signal
    // comes, carrying the highest id.
    for (int i = 0; i < 3; ++i)
        last = shop.addOrder("pending_payment", {{}});
    QTRY_COMPARE_WITH_TIMEOUT(spies.orders.count(), 1, 10000);
    QCOMPARE(spies.orders.first().at(0).toLongLong(), last);
    QVERIFY(nextTick(shop, spies));
    QCOMPARE(spies.orders.count(), 1);
    QCOMPARE(shop.sounds().played.size(), 1);
    // Orders of another seller are not the local store's.
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    // The last argument is the seller, relying on the row just inserted having got id 2.
    shop.addOrder("pending_payment", {{}}, 0, "IRR", 0, 2);
    QVERIFY(nextTick(shop, spies));
    QCOMPARE(spies.orders.count(), 1);
}

void TestShopAlerts::orderAndReceiptInOneTick()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    addMarker(shop);
    Spies spies(shop.shop());
    QVERIFY(nextTick(shop, spies));
    const qint64 order = shop.addOrder("pending_payment", {{}});
    const qint64 receipt = shop.addReceipt(shop.addPayment(order, "submitted", 1000));
    QTRY_COMPARE_WITH_TIMEOUT(spies.receipts.count(), 1, 10000);
    // Compared without waiting: the order's signal must have been emitted by the time the
    // receipt's is seen, as the order of the sounds also shows.
    QCOMPARE(spies.orders.count(), 1);
    QCOMPARE(spies.receipts.first().at(0).toLongLong(), receipt);
    QCOMPARE(shop.sounds().played, (QList<QByteArray>{resource(":/shop-sounds/order-arrived.wav"),
                                                      resource(":/shop-sounds/receipt-arrived.wav")}));
}

void TestShopAlerts::botOrderWhileSignedIn()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    addMarker(shop);
    Spies spies(shop.shop());
    QVERIFY(nextTick(shop, spies));
    const qint64 order = shop.addOrder("pending_payment", {{}});
    shop->announceNewOrder(order);
    // The announcement signals and plays before it returns; the poll must later not report the
    // same order again.
    QCOMPARE(spies.orders.count(), 1);
    QCOMPARE(shop.sounds().played.size(), 1);
    const int counts = spies.attention.count();
    QTRY_VERIFY_WITH_TIMEOUT(spies.attention.count() > counts, 10000);
    // The marker, which nextTick left as paid, and the new order.
    QCOMPARE(spies.attention.last().at(0).toInt(), 2);
    QVERIFY(nextTick(shop, spies));
    QCOMPARE(spies.orders.count(), 1);
    QCOMPARE(shop.sounds().played.size(), 1);
}

void TestShopAlerts::botOrderWhileSignedOut()
{
    ShopFixture shop(Login::SignedOut);
    QVERIFY(shop.isReady());
    addMarker(shop);
    Spies spies(shop.shop());
    const qint64 order = shop.addOrder("pending_payment", {{}});
    shop->announceNewOrder(order);
    const qint64 receipt = shop.addReceipt(shop.addPayment(order, "submitted", 1000));
    shop->announceNewReceipt(receipt);
    QCOMPARE(spies.orders.count(), 1);
    QCOMPARE(spies.receipts.count(), 1);
    QCOMPARE(shop.sounds().played.size(), 2);
    // The login comes after both announcements, so its baseline covers them and the poll stays
    // silent about them.
    QVERIFY(shop.signIn());
    QVERIFY(nextTick(shop, spies));
    QCOMPARE(spies.orders.count(), 1);
    QCOMPARE(spies.receipts.count(), 1);
    QCOMPARE(shop.sounds().played.size(), 2);
}

void TestShopAlerts::reviewedReceiptDoesNotAlarm()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    addMarker(shop);
    const qint64 order = shop.addOrder("pending_payment", {{}});
    const qint64 payment = shop.addPayment(order, "submitted", 1000);
    shop.addReceipt(payment);
    const qint64 newest = shop.addReceipt(payment);
    Spies spies(shop.shop());
    shop.signOut();
    QVERIFY(shop.signIn());
    // With the newest receipt approved, the highest pending id falls back to the older receipt. A
    // change to a lower id is no news; only a higher one is.
    QVERIFY(shop.exec("UPDATE shop_payment_receipts SET review_status='approved' WHERE id=?", {newest}));
    QVERIFY(nextTick(shop, spies));
    QVERIFY(spies.receipts.isEmpty());
    const qint64 next = shop.addReceipt(payment);
    QTRY_COMPARE_WITH_TIMEOUT(spies.receipts.count(), 1, 10000);
    QCOMPARE(spies.receipts.first().at(0).toLongLong(), next);
}

void TestShopAlerts::logoutEmitsNothingAndLoginRepeatsTheCount()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop.addOrder("paid", {{}});
    Spies spies(shop.shop());
    shop.signOut();
    // Signing out emits no count. Each login emits it once, even when it is still 1, so a listener
    // that cleared its badge gets it back.
    QVERIFY(spies.attention.isEmpty());
    QVERIFY(shop.signIn());
    QCOMPARE(spies.attention.count(), 1);
    shop.signOut();
    QVERIFY(shop.signIn());
    QCOMPARE(spies.attention.count(), 2);
    QCOMPARE(spies.attention.last().at(0).toInt(), 1);
}

void TestShopAlerts::passwordChangeOpensThePoll()
{
    ShopFixture shop(Login::PasswordChangePending);
    QVERIFY(shop.isReady());
    Spies spies(shop.shop());
    shop.addOrder("paid", {{}});
    // The paid order is there, but until the password is changed the service answers 0, as if
    // nobody were signed in.
    QCOMPARE(shop->orderAttentionCount(), 0);
    QVERIFY(shop.auth().changePassword(QStringLiteral("رمز-Own-2024"), QStringLiteral("Fresh-Secret-77"),
                                       QStringLiteral("Fresh-Secret-77")));
    QVERIFY(spies.attention.count() >= 1);
    QCOMPARE(spies.attention.last().at(0).toInt(), 1);
    QVERIFY(spies.orders.isEmpty());
}

void TestShopAlerts::restoredDatabaseRaisesNoAlarm()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    addMarker(shop);
    Spies spies(shop.shop());
    QVERIFY(nextTick(shop, spies));
    // An invalid connection detaches the service, while the fixture goes on writing through its
    // own. Attaching again must take a fresh baseline; compared with the ids known before, the two
    // orders would raise an alarm.
    shop->setDatabase(QSqlDatabase());
    // Meanwhile the file gains orders of higher ids, as a restored backup would bring.
    shop.addOrder("pending_payment", {{}});
    shop.addOrder("pending_payment", {{}});
    shop->setDatabase(shop.db().sqlDatabase());
    QVERIFY(nextTick(shop, spies));
    QVERIFY(nextTick(shop, spies));
    QVERIFY(spies.orders.isEmpty());
    QVERIFY(shop.sounds().played.isEmpty());
}

void TestShopAlerts::watchedValuesNeedAnAdministrator()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = shop.addOrder("processing", {{}});
    shop.addReceipt(shop.addPayment(order, "submitted", 1000));
    QCOMPARE(shop->latestOrderId(), order);
    QVERIFY(shop->latestPendingReceiptId() > 0);
    QCOMPARE(shop->orderAttentionCount(), 1);
    shop.signOut();
    // Signed out, the values fall to 0 although the rows are still there, so 0 does not mean an
    // empty store.
    QCOMPARE(shop->latestOrderId(), 0);
    QCOMPARE(shop->latestPendingReceiptId(), 0);
    QCOMPARE(shop->orderAttentionCount(), 0);
}

QTEST_GUILESS_MAIN(TestShopAlerts)
#include "tst_shopalerts.moc"
