/*
 * Tests the refund life cycle of a paid shop order: request, approve or reject, then record as
 * processed. Each test builds its own ShopFixture, places one paid order through paid(), and
 * drives the service with request() and process(). Results are read back from the service's JSON
 * answers and directly from the payment, order, refund, ledger and audit tables. Several queries
 * have no WHERE clause, so they depend on the database holding just that one order.
 */
#include "checkoutflow.h"

#include <QtTest>

using namespace CheckoutFlow;

namespace {

const QString kBuyer = QStringLiteral("u0buyer");
const QString kOverShare = QStringLiteral("مبلغ بازپرداخت از مانده سهم فروشگاه محلی بیشتر است.");
const QString kNoPayment = QStringLiteral("پرداخت تأییدشده\u200cای برای بازپرداخت پیدا نشد.");

// Row ids of one order and its payment; zero means not found.
struct Paid
{
    qint64 order = 0;
    qint64 payment = 0;
};

// A paid order of a digital product at price 100 (no shipping), or of a physical one with
// shipping when asked.
Paid paid(ShopFixture &shop, qint64 shipping = 0)
{
    qint64 product = 0;
    if (shipping > 0) {
        // The policy has to be saved before the order is placed for its total to include shipping:
        // 100 + 25 gives a payment of 125.
        shop->saveShippingPolicy(shipping);
        product = shop.addSellable("CUP", 5, 100);
    } else {
        product = shop.addSellable("EBOOK", 0, 100, "digital");
    }
    Paid p;
    p.order = paidOrder(shop, kBuyer, {{product, 1}});
    p.payment = shop.scalar("SELECT id FROM shop_payments WHERE order_id=?", {p.order}).toLongLong();
    return p;
}

// Returns the new refund's id, or 0 when the answer carries none, so callers test for > 0. Tests
// that care about the refusal message call requestRefund() directly.
qint64 request(ShopFixture &shop, qint64 payment, qint64 amount)
{
    return shop->requestRefund(int(payment), amount, "مرجوعی")["id"].toInteger();
}

// Takes a requested refund through both reviews. Approval must come first, and the && skips the
// second call if approval fails. Only the processed step carries a bank reference.
bool process(ShopFixture &shop, qint64 refund, const QString &reference = "BANK-1")
{
    return shop->reviewRefund(int(refund), "approved", "local-store-owner")["ok"].toBool() &&
           shop->reviewRefund(int(refund), "processed", "local-store-owner", reference)["ok"].toBool();
}

// Joins the payment, order and sub-order statuses, in that order, as in "verified|paid|paid". It
// suits tests with a single order, since the subqueries pick no particular row. A missing row
// makes the whole result empty, because joining with NULL gives NULL.
QString statuses(ShopFixture &shop)
{
    return shop
        .scalar("SELECT (SELECT status FROM shop_payments)||'|'||(SELECT status FROM shop_orders)||'|'||"
                "(SELECT status FROM shop_sub_orders)")
        .toString();
}

} // namespace

class TestShopRefunds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void shareOfTheLocalStore();
    void rejectedRefundNoLongerCounts();
    void onlyVerifiedPayments_data();
    void onlyVerifiedPayments();
    void requestInput_data();
    void requestInput();
    void reviewSteps_data();
    void reviewSteps();
    void refundInTwoParts();
    void fullRefundWithShipping();
    void listOfRefunds();
};

void TestShopRefunds::shareOfTheLocalStore()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    QVERIFY(p.order > 0);
    QVERIFY(request(shop, p.payment, 60) > 0);
    // Open requests already use up the share: after 60 of 100 only 40 is left, so 41 is refused,
    // 40 fits, and then even 1 is too much.
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), 41, "مرجوعی")), kOverShare);
    QVERIFY(request(shop, p.payment, 40) > 0);
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), 1, "مرجوعی")), kOverShare);
    // A request changes neither the payment nor the order.
    QCOMPARE(statuses(shop), "verified|paid|paid");
}

void TestShopRefunds::rejectedRefundNoLongerCounts()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    const qint64 refund = request(shop, p.payment, 60);
    QVERIFY(shop->reviewRefund(int(refund), "rejected", "local-store-owner")["ok"].toBool());
    // If the rejected 60 still counted, only 40 would be left and this request for 100 would be
    // refused.
    QVERIFY(request(shop, p.payment, 100) > 0);
}

void TestShopRefunds::onlyVerifiedPayments_data()
{
    QTest::addColumn<QString>("status");
    QTest::newRow("submitted") << "submitted";
    QTest::newRow("failed") << "failed";
    QTest::newRow("expired") << "expired";
    QTest::newRow("refunded") << "refunded";
}

void TestShopRefunds::onlyVerifiedPayments()
{
    QFETCH(QString, status);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    // Only the payment row is changed; the order stays paid, so the refusal comes from the
    // payment's status.
    QVERIFY(shop.exec("UPDATE shop_payments SET status=?", {status}));
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), 10, "مرجوعی")), kNoPayment);
    // An order of another seller only is not the local store's to refund.
    const int other = int(shop->registerSeller("u0seller", "فروشنده")["id"].toInteger());
    const qint64 foreign = shop.addOrder("paid", {ShopFixture::OrderLine()}, 0, "IRR", 0, other);
    // Added after the UPDATE above, so this payment really is verified and only the seller can be
    // the cause of the refusal.
    const qint64 foreignPayment = shop.addPayment(foreign, "verified", 1000);
    QCOMPARE(errorOf(shop->requestRefund(int(foreignPayment), 10, "مرجوعی")), kNoPayment);
}

void TestShopRefunds::requestInput_data()
{
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("error");
    const QString refused = QStringLiteral("اطلاعات درخواست بازپرداخت معتبر نیست.");
    QTest::newRow("reason of 500") << qint64(10) << QString(500, u'د') << "<ok>";
    QTest::newRow("reason of 501") << qint64(10) << QString(501, u'د') << refused;
    // The limit applies before trimming: 499 letters and 2 spaces make 501, although the trimmed
    // text would fit.
    QTest::newRow("reason of 499 and 2 spaces") << qint64(10) << " " + QString(499, u'د') + " " << refused;
    // Three spaces are well within the length limit but leave nothing after trimming.
    QTest::newRow("reason of spaces") << qint64(10) << "   " << refused;
    QTest::newRow("amount 0") << qint64(0) << "مرجوعی" << refused;
}

void TestShopRefunds::requestInput()
{
    QFETCH(qint64, amount);
    QFETCH(QString, reason);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), amount, reason)), error);
    if (error == "<ok>") {
        // Length is checked on the raw text, but the trimmed text is what gets stored.
        QCOMPARE(shop.scalar("SELECT reason FROM shop_refunds").toString(), reason.trimmed());
        QCOMPARE(shop.scalar("SELECT actor_id FROM shop_audit_logs WHERE action='refund_requested'").toString(),
                 ShopFixture::kOperator);
    }
}

void TestShopRefunds::reviewSteps_data()
{
    QTest::addColumn<QStringList>("steps"); // decision:reference
    QTest::addColumn<QString>("error");     // of the last step
    // A review decision is final: once approved, a refund can be neither approved again nor
    // rejected, only processed.
    QTest::newRow("approve twice") << QStringList{"approved:", "approved:"}
                                   << QStringLiteral("این درخواست قبلاً بررسی شده است.");
    QTest::newRow("reject an approved") << QStringList{"approved:", "rejected:"}
                                        << QStringLiteral("این درخواست قبلاً بررسی شده است.");
    QTest::newRow("process a requested") << QStringList{"processed:B-1"}
                                         << QStringLiteral(
                                                "فقط بازپرداخت تأییدشده قابل ثبت به\u200cعنوان انجام\u200cشده است.");
    QTest::newRow("process with blank reference")
        << QStringList{"approved:", "processed:   "}
        << QStringLiteral("برای ثبت بازپرداخت انجام\u200cشده، شناسه تراکنش الزامی است.");
    // An overlong reference gives the general invalid-input message, while a blank one has its
    // own.
    QTest::newRow("reference of 161") << QStringList{"approved:", "processed:" + QString(161, 'r')}
                                      << QStringLiteral("اطلاعات بررسی بازپرداخت معتبر نیست.");
    // Decisions are case-sensitive.
    QTest::newRow("Approved") << QStringList{"Approved:"} << QStringLiteral("اطلاعات بررسی بازپرداخت معتبر نیست.");
    QTest::newRow("process") << QStringList{"approved:", "processed: B-1 "} << "<ok>";
}

void TestShopRefunds::reviewSteps()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    const qint64 refund = request(shop, p.payment, 30);
    QString last;
    // Each pass overwrites last, so only the final step's answer is compared; the earlier steps
    // bring the refund into the state under test.
    for (const QString &step : std::as_const(steps)) {
        // Splits at the first colon: "approved:" gives an empty reference, and "processed: B-1 "
        // gives " B-1 " with its spaces.
        const int colon = step.indexOf(':');
        last = errorOf(shop->reviewRefund(int(refund), step.left(colon), "local-store-owner", step.mid(colon + 1)));
    }
    QCOMPARE(last, error);
    if (error != "<ok>")
        return;
    // The reference is stored trimmed, whereas the audit entry checked below keeps it as typed.
    QCOMPARE(shop.scalar("SELECT status||'|'||provider_reference||'|'||processed_at FROM shop_refunds").toString(),
             QStringLiteral("processed|B-1|%1").arg(shop.nowSecs()));
    // Processing debits the seller's ledger by the refunded amount, under a key built from the
    // refund id.
    QCOMPARE(shop.scalar("SELECT entry_type||'|'||amount_delta||'|'||idempotency_key FROM shop_seller_ledger_entries "
                         "WHERE reference_type='refund'")
                 .toString(),
             QStringLiteral("refund_debit|-30|refund-%1").arg(refund));
    QCOMPARE(shop.scalar("SELECT details_json FROM shop_audit_logs WHERE action='refund_processed'").toString(),
             R"({"providerReference":" B-1 "})");
    // 30 of 100 is a partial refund, so the statuses stay as they were.
    QCOMPARE(statuses(shop), "verified|paid|paid");
}

void TestShopRefunds::refundInTwoParts()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    QVERIFY(process(shop, request(shop, p.payment, 40)));
    QCOMPARE(statuses(shop), "verified|paid|paid");
    QCOMPARE(shop->customerDigitalLibrary(kBuyer).size(), 1);
    // Statuses change only when the processed refunds add up to the whole payment: 40 leaves them
    // alone, 40 + 60 = 100 turns all three to refunded.
    QVERIFY(process(shop, request(shop, p.payment, 60), "BANK-2"));
    QCOMPARE(statuses(shop), "refunded|refunded|refunded");
    // A refunded purchase leaves the customer's library.
    QCOMPARE(shop->customerDigitalLibrary(kBuyer).size(), 0);
    // The message is about a missing payment rather than the share, because the payment is no
    // longer verified.
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), 1, "مرجوعی")), kNoPayment);
}

void TestShopRefunds::fullRefundWithShipping()
{
    // The order's total holds the shipping: all of it can be given back, and the order then
    // reads refunded.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop, 25);
    QCOMPARE(shop.scalar("SELECT amount FROM shop_payments").toLongLong(), 125);
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), 126, "مرجوعی")), kOverShare);
    QVERIFY(process(shop, request(shop, p.payment, 125)));
    QCOMPARE(statuses(shop), "refunded|refunded|refunded");
    // Summing the debits checks the total of 125 without depending on how many ledger entries it
    // is split into.
    QCOMPARE(shop.scalar("SELECT SUM(amount_delta) FROM shop_seller_ledger_entries WHERE entry_type='refund_debit'")
                 .toLongLong(),
             -125);
}

void TestShopRefunds::listOfRefunds()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Paid p = paid(shop);
    const qint64 first = request(shop, p.payment, 10);
    const qint64 second = request(shop, p.payment, 20);
    QVERIFY(process(shop, first));
    const QJsonArray all = shop->refunds();
    QCOMPARE(all.size(), 2);
    // The newest request comes first. It has not been processed, so its processedAt reads 0.
    QCOMPARE(all.at(0)["id"].toInteger(), second);
    QCOMPARE(all.at(0)["processedAt"].toInteger(), 0);
    QCOMPARE(all.at(1)["processedAt"].toInteger(), shop.nowSecs());
    QCOMPARE(all.at(1)["orderId"].toInteger(), p.order);
    QCOMPARE(all.at(1)["currencyCode"].toString(), "IRR");
    // The status filter ignores surrounding spaces. The first refund is processed by now, so only
    // the second matches.
    const QJsonArray requested = shop->refunds(" requested ");
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.at(0)["id"].toInteger(), second);
    shop.signOut();
    QVERIFY(shop->refunds().isEmpty());
    // 5 would fit in the 70 still open (100 - 10 - 20), so the missing login is what refuses it.
    // The list above has no place for a message and just comes back empty.
    QCOMPARE(errorOf(shop->requestRefund(int(p.payment), 5, "مرجوعی")), Shop::adminLoginError());
}

// The tests run without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestShopRefunds)
#include "tst_shoprefunds.moc"
