/*
 * Follows manual payment from an unpaid order to the operator's decision. A payment is created, a
 * receipt moves it to submitted, and the review makes it verified or failed. Approval turns the
 * held stock into a sale and writes the seller's ledger, while rejection frees the stock and
 * leaves the customer a limited time for a new receipt. The helpers from CheckoutFlow carry out
 * the steps that lead up to the one under test, and the fixture's clock is moved by hand to reach
 * the deadlines. Tests compare the answers, the stored rows and the signals sent.
 */
#include "checkoutflow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace CheckoutFlow;

namespace {

const QString kBuyer = QStringLiteral("u0buyer");
// A bad decision and a bad reviewer share this message, so the rows of reviewInput vary only one
// of the two at a time.
const QString kReviewRefused = QStringLiteral("اطلاعات بررسی رسید معتبر نیست.");

// Several columns are often joined with || so that one comparison covers them. A NULL in any of
// them makes the whole value NULL, which arrives here as an empty string and fails the comparison.
QString text(ShopFixture &shop, const QString &sql, const QVariantList &values = {})
{
    return shop.scalar(sql, values).toString();
}

} // namespace

class TestShopPayments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void manualPaymentKey_data();
    void manualPaymentKey();
    void manualPaymentOnlyForPayableOrders();
    void pendingPaymentOfTheCustomer();
    void receiptInput_data();
    void receiptInput();
    void receiptOfAnotherCustomer();
    void receiptIsAnnounced();
    void receiptImageForTheOperator();
    void reviewInput_data();
    void reviewInput();
    void approvalSellsTheHeldStock();
    void approvalOfDigitalItemsCopiesTheirContent();
    void approvalLongAfterTheHoldWhileUnderReview();
    void approvalStopsOnAMismatchedBook();
    void ledgerOfTheApproval_data();
    void ledgerOfTheApproval();
    void rejectionGivesTheStockBack();
    void rejectedOrderTakesANewReceipt();
    void rejectedOrderWithoutNewReceiptExpires();
    void rejectedOrderWhoseStockWasSold();
    void reviewIsToldOnce();
};

// The length limit is 160 characters, as for order keys. Spaces around a key are dropped, and a
// key of spaces alone counts as missing.
void TestShopPayments::manualPaymentKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");
    QTest::newRow("160") << QString(160, 'p') << "<ok>";
    QTest::newRow("161") << QString(161, 'p') << QStringLiteral("شناسه سفارش یا کلید یکتای پرداخت معتبر نیست.");
    QTest::newRow("blank") << "  " << QStringLiteral("شناسه سفارش یا کلید یکتای پرداخت معتبر نیست.");
    QTest::newRow("trimmed") << "  pay-1  "
                             << "<ok>";
}

// A payment key may be sent again for the same order and then returns the existing payment. For a
// different order the same key is refused.
void TestShopPayments::manualPaymentKey()
{
    QFETCH(QString, key);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 order = placeOrder(shop, kBuyer, {{book, 2}});
    // The second order is needed only at the end, where the key already used for the first one is
    // tried on it.
    const qint64 other = placeOrder(shop, "u0other", {{book, 1}});
    QVERIFY(order > 0 && other > 0);
    const QJsonObject first = shop->createManualPayment(int(order), key);
    QCOMPARE(errorOf(first), error);
    if (error != "<ok>")
        return;
    QCOMPARE(first["amount"].toInteger(), 1400);
    QCOMPARE(first["status"].toString(), "created");
    QCOMPARE(first["provider"].toString(), "manual");
    QCOMPARE(first["existing"].toBool(), false);
    QCOMPARE(text(shop, "SELECT idempotency_key FROM shop_payments"), key.trimmed());
    // Changing the status by hand shows that the repeated call reports the payment as it is now
    // and not as it was created.
    QVERIFY(shop.exec("UPDATE shop_payments SET status='submitted'"));
    // The first call may have carried spaces while this one does not. Both must find the same
    // payment.
    const QJsonObject again = shop->createManualPayment(int(order), key.trimmed());
    QCOMPARE(again["paymentId"], first["paymentId"]);
    QCOMPARE(again["existing"].toBool(), true);
    QCOMPARE(again["status"].toString(), "submitted");
    QVERIFY(!again.contains("provider"));
    QCOMPARE(errorOf(shop->createManualPayment(int(other), key)),
             QStringLiteral("کلید یکتای پرداخت قبلاً برای سفارش دیگری استفاده شده است."));
}

// Three orders cannot be paid: one that costs nothing, one that is already paid and one that does
// not exist. None of them may leave a payment row behind.
void TestShopPayments::manualPaymentOnlyForPayableOrders()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QString notPayable = QStringLiteral("این سفارش در وضعیت مجاز برای پرداخت نیست.");
    const qint64 free = shop.addSellable("FREE", 0, 0, "digital");
    // Placing an order for a free product works. Only the payment for it is refused.
    const qint64 zero = placeOrder(shop, kBuyer, {{free, 1}});
    QVERIFY(zero > 0);
    QCOMPARE(errorOf(shop->createManualPayment(int(zero), "pay-0")), notPayable);
    const qint64 paid = shop.addOrder("paid", {ShopFixture::OrderLine()});
    QCOMPARE(errorOf(shop->createManualPayment(int(paid), "pay-1")), notPayable);
    QCOMPARE(errorOf(shop->createManualPayment(9999, "pay-2")), QStringLiteral("سفارش موردنظر پیدا نشد."));
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_payments").toInt(), 0);
}

// The newest payment that still needs a receipt is offered first. Once its receipt waits for
// review, the search falls back to the older one, and then to none.
void TestShopPayments::pendingPaymentOfTheCustomer()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QString none = QStringLiteral("پرداخت در انتظار ارسال رسید برای شما پیدا نشد.");
    QCOMPARE(errorOf(shop->latestPendingManualPayment(kBuyer)), none);
    QCOMPARE(errorOf(shop->latestPendingManualPayment(" ")),
             QStringLiteral("شناسه مشتری یا اتصال دیتابیس معتبر نیست."));
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    // The two orders need different keys, since a repeated key would return the first order
    // instead of placing a second.
    const qint64 older = placeOrder(shop, kBuyer, {{book, 1}}, "key-a");
    const qint64 olderPay = payment(shop, older);
    const qint64 newer = placeOrder(shop, kBuyer, {{book, 2}}, "key-b");
    const qint64 newerPay = payment(shop, newer);
    // The space before the user id is deliberate, because the id is trimmed before the lookup.
    QJsonObject pending = shop->latestPendingManualPayment(" " + kBuyer);
    QCOMPARE(pending["paymentId"].toInteger(), newerPay);
    QCOMPARE(pending["orderId"].toInteger(), newer);
    QCOMPARE(pending["amount"].toInteger(), 1400);
    QCOMPARE(pending["orderNumber"].toString(), text(shop, "SELECT order_number FROM shop_orders WHERE id=?", {newer}));
    // While a receipt waits for review its payment takes no other.
    QVERIFY(submit(shop, newerPay, kBuyer) > 0);
    QCOMPARE(shop->latestPendingManualPayment(kBuyer)["paymentId"].toInteger(), olderPay);
    QVERIFY(submit(shop, olderPay, kBuyer, 2) > 0);
    QCOMPARE(errorOf(shop->latestPendingManualPayment(kBuyer)), none);
}

// A receipt is named by a file key, not by a place. At least 12 characters must stand before the
// extension, an extension of 9 is too long, and slashes, backslashes, URLs and leading dots are
// refused. The user id may have up to 128 characters.
void TestShopPayments::receiptInput_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("bot key") << kBuyer << receiptKey(7) << true;
    QTest::newRow("12 letters, no extension") << kBuyer << "abcdefABCDEF" << true;
    QTest::newRow("11 before the dot") << kBuyer << "abcdefABCDE.png" << false;
    QTest::newRow("extension of 9") << kBuyer << "abcdefABCDEF.abcdefghi" << false;
    QTest::newRow("slash") << kBuyer << "receipts/abcdefABCDEF" << false;
    QTest::newRow("backslash") << kBuyer << "receipts\\abcdefABCDEF" << false;
    QTest::newRow("url") << kBuyer << "https://example.org/abcdefABCDEF.jpg" << false;
    QTest::newRow("dot dot") << kBuyer << "..abcdefABCDEF" << false;
    QTest::newRow("user of 128") << QString(128, 'u') << receiptKey(7) << true;
    QTest::newRow("user of 129") << QString(129, 'u') << receiptKey(7) << false;
}

void TestShopPayments::receiptInput()
{
    QFETCH(QString, user);
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    // An order must exist even for the user of 129 characters, so it is placed under the first
    // 128. The expected refusal is then the one about the input, not the one about a foreign
    // payment.
    const QString owner = user.size() > 128 ? user.left(128) : user;
    const qint64 order = placeOrder(shop, owner, {{book, 1}});
    const qint64 pay = payment(shop, order);
    QVERIFY(pay > 0);
    const QJsonObject answer = shop->submitManualReceipt(int(pay), user, key);
    QCOMPARE(errorOf(answer), accepted ? QStringLiteral("<ok>")
                                       : QStringLiteral("اطلاعات رسید معتبر نیست؛ کلید باید شناسه فایل خصوصی "
                                                        "باشد، نه مسیر یا URL."));
    // A refused receipt leaves the payment in "created", so the customer can still send a proper
    // one.
    QCOMPARE(text(shop, "SELECT status FROM shop_payments"), accepted ? "submitted" : "created");
    if (accepted) {
        QCOMPARE(answer["status"].toString(), "submitted");
        QCOMPARE(text(shop, "SELECT storage_key||'|'||submitted_by||'|'||review_status FROM shop_payment_receipts"),
                 key + "|" + user + "|pending");
    }
}

// Only the customer who placed the order may send a receipt for its payment. A refused attempt
// changes no status, stores no receipt and announces nothing.
void TestShopPayments::receiptOfAnotherCustomer()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 pay = payment(shop, placeOrder(shop, kBuyer, {{book, 1}}));
    // Connected before the refused attempts, so the 0 below covers both the foreign customer and
    // the unknown payment.
    QSignalSpy announced(&shop.shop(), &ShopService::newReceiptDetected);
    QCOMPARE(errorOf(shop->submitManualReceipt(int(pay), "u0intruder", receiptKey(1))),
             QStringLiteral("این پرداخت متعلق به کاربر فعلی نیست."));
    QCOMPARE(errorOf(shop->submitManualReceipt(9999, kBuyer, receiptKey(1))),
             QStringLiteral("درخواست پرداخت دستی پیدا نشد."));
    QCOMPARE(text(shop, "SELECT status FROM shop_payments"), "created");
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_payment_receipts").toInt(), 0);
    QCOMPARE(announced.count(), 0);
    // A second receipt while the first waits is refused.
    QVERIFY(submit(shop, pay, kBuyer) > 0);
    QCOMPARE(errorOf(shop->submitManualReceipt(int(pay), kBuyer, receiptKey(2))),
             QStringLiteral("وضعیت پرداخت اجازه ارسال رسید جدید نمی\u200cدهد."));
}

void TestShopPayments::receiptIsAnnounced()
{
    ShopFixture shop(ShopFixture::Login::SignedOut);
    QVERIFY(shop.isReady());
    QVERIFY(shop.signIn());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 pay = payment(shop, placeOrder(shop, kBuyer, {{book, 1}}));
    // The product, the order and the payment are prepared while signed in. Signing out here leaves
    // only the receipt itself to arrive without an operator.
    shop.signOut();
    // Sounds are compared with this starting value because the order placed above already plays
    // one of its own.
    const int soundsBefore = shop.sounds().played.size();
    QSignalSpy announced(&shop.shop(), &ShopService::newReceiptDetected);
    // Nobody signed in: the sound plays and the signal goes all the same.
    const qint64 receipt = submit(shop, pay, kBuyer);
    QVERIFY(receipt > 0);
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).toLongLong(), receipt);
    QCOMPARE(shop.sounds().played.size(), soundsBefore + 1);
}

// The path of a receipt image is given out only while an operator is signed in, the key is a plain
// file name and the file exists. Otherwise the answer is an empty string.
void TestShopPayments::receiptImageForTheOperator()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QString key = receiptKey(5);
    QCOMPARE(shop->receiptLocalPath(key), QString());
    QVERIFY(QDir().mkpath(Shop::Payments::receiptFolder()));
    const QString path = Shop::Payments::receiptFolder() + "/" + key;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content is no real picture. The lookup depends on the file being there, not on what it
    // holds.
    file.write("jpeg");
    file.close();
    // The answer is an encoded file URL and not a bare path, and spaces around the key are dropped
    // first.
    QCOMPARE(shop->receiptLocalPath(" " + key + " "), QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
    // The key is a valid one apart from the "../" in front, so the refusal is due to the step out
    // of the receipt folder.
    QCOMPARE(shop->receiptLocalPath("../" + key), QString());
    shop.signOut();
    QCOMPARE(shop->receiptLocalPath(key), QString());
    QVERIFY(shop.signIn());
    // The file is removed only after signing in again, so the last empty answer is due to the
    // missing file and not to the missing login.
    QVERIFY(QFile::remove(path));
    QCOMPARE(shop->receiptLocalPath(key), QString());
}

// The decision must match exactly: neither capitals nor spaces around it are forgiven. The
// reviewer must not be blank and may have up to 128 characters.
void TestShopPayments::reviewInput_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("reviewer");
    QTest::addColumn<QString>("error");
    QTest::newRow("approved") << "approved"
                              << "local-store-owner"
                              << "<ok>";
    QTest::newRow("Approved") << "Approved"
                              << "local-store-owner" << kReviewRefused;
    QTest::newRow(" approved") << " approved"
                               << "local-store-owner" << kReviewRefused;
    QTest::newRow("reviewer of spaces") << "rejected"
                                        << "   " << kReviewRefused;
    QTest::newRow("reviewer of 129") << "rejected" << QString(129, 'r') << kReviewRefused;
    QTest::newRow("reviewer of 128") << "rejected" << QString(128, 'r') << "<ok>";
}

void TestShopPayments::reviewInput()
{
    QFETCH(QString, decision);
    QFETCH(QString, reviewer);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 receipt = submit(shop, payment(shop, placeOrder(shop, kBuyer, {{book, 1}})), kBuyer);
    // The note is trimmed and then cut, not refused: 600 letters between spaces are stored as the
    // first 500.
    QCOMPARE(errorOf(shop->reviewManualReceipt(int(receipt), decision, reviewer, "  " + QString(600, u'ی') + "  ")),
             error);
    if (error != "<ok>") {
        // A refused review must leave the receipt pending, so that it can still be decided.
        QCOMPARE(text(shop, "SELECT review_status FROM shop_payment_receipts"), "pending");
        return;
    }
    // Recorded under the operator's name, whatever reviewer the caller named.
    QCOMPARE(text(shop, "SELECT reviewed_by FROM shop_payment_receipts"), ShopFixture::kOperator);
    QCOMPARE(text(shop, "SELECT review_note FROM shop_payment_receipts"), QString(500, u'ی'));
    // The same receipt is already decided at this point, yet the login error is expected, so the
    // missing login is reported ahead of the receipt's state.
    shop.signOut();
    QCOMPARE(errorOf(shop->reviewManualReceipt(int(receipt), decision, reviewer)), Shop::adminLoginError());
}

// Approving takes the 3 held cups out of the stock for good: on hand falls from 10 to 7 and
// reserved from 3 to 0. Payment, order, sub-order, movement, transaction and audit entry must all
// agree with that.
void TestShopPayments::approvalSellsTheHeldStock()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 10);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 3}});
    const qint64 pay = payment(shop, order);
    const qint64 receipt = submit(shop, pay, kBuyer);
    const QJsonObject answer = shop->reviewManualReceipt(int(receipt), "approved", "local-store-owner");
    QCOMPARE(errorOf(answer), "<ok>");
    QCOMPARE(answer["paymentId"].toInteger(), pay);
    QCOMPARE(answer["orderId"].toInteger(), order);
    QCOMPARE(answer["paymentStatus"].toString(), "verified");
    QCOMPARE(answer["orderStatus"].toString(), "paid");
    // This counts reservation rows and not units, so one cart line of three cups gives 1.
    QCOMPARE(answer["consumedReservations"].toInt(), 1);
    QCOMPARE(text(shop, "SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory"), "7/0");
    QCOMPARE(text(shop, "SELECT status FROM shop_stock_reservations"), "consumed");
    QCOMPARE(text(shop, "SELECT quantity_delta||'|'||note FROM shop_inventory_movements WHERE movement_type='sale'"),
             QStringLiteral("-3|تأیید پرداخت دستی"));
    // The comparison verified_at>0 yields 1 when the time was set. The exact time does not matter
    // here.
    QCOMPARE(text(shop, "SELECT status||'|'||(verified_at>0) FROM shop_payments"), "verified|1");
    QCOMPARE(text(shop, "SELECT status FROM shop_sub_orders"), "paid");
    // The transaction key is built from the receipt's id, which ties the recorded amount of 3000
    // to the receipt that was approved.
    QCOMPARE(text(shop, "SELECT transaction_key||'|'||amount||'|'||verified FROM shop_payment_transactions"),
             QStringLiteral("manual-receipt-%1|3000|1").arg(receipt));
    // The entry names the signed-in operator although the call passed "local-store-owner", and its
    // entity is the payment, not the receipt.
    QCOMPARE(text(shop, "SELECT actor_id||'|'||entity_id FROM shop_audit_logs WHERE action='manual_payment_verified'"),
             QStringLiteral("%1|%2").arg(ShopFixture::kOperator).arg(pay));
    // A decision is final: even the same decision on the same receipt is refused the second time.
    QCOMPARE(errorOf(shop->reviewManualReceipt(int(receipt), "approved", "local-store-owner")),
             QStringLiteral("این رسید قبلاً بررسی شده یا در وضعیت قابل بررسی نیست."));
}

// What the buyer of a digital product receives is copied into the order when the payment is
// approved. Only the active entries are copied, so two of the three arrive, and the entry without
// a content type is among them.
void TestShopPayments::approvalOfDigitalItemsCopiesTheirContent()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 course = shop.addSellable("COURSE", 0, 5000, "digital");
    QVERIFY(
        shop->saveDigitalDeliveryItems(
                int(course),
                QJsonArray{QJsonObject{{"title", "درس ۱"}, {"url", "https://example.org/1"}, {"contentType", "lesson"}},
                           QJsonObject{{"title", "درس ۲"}, {"url", "https://example.org/2"}},
                           QJsonObject{{"title", "پنهان"}, {"url", "https://example.org/3"}, {"active", false}}})["ok"]
            .toBool());
    const qint64 order = placeOrder(shop, kBuyer, {{course, 1}});
    const qint64 receipt = submit(shop, payment(shop, order), kBuyer);
    const QJsonObject answer = shop->reviewManualReceipt(int(receipt), "approved", "local-store-owner");
    QCOMPARE(answer["consumedReservations"].toInt(), 0);
    // The inner query sorts by sort_order so that the joined titles show the order of the lessons
    // as well as their presence.
    QCOMPARE(text(shop, "SELECT group_concat(title,',') FROM (SELECT title FROM shop_order_item_digital_resources "
                        "ORDER BY sort_order)"),
             "درس ۱,درس ۲");
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory_movements").toInt(), 0);
}

void TestShopPayments::approvalLongAfterTheHoldWhileUnderReview()
{
    // The customer sent the receipt in time; the operator reviews an hour later.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 10);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 2}});
    const qint64 receipt = submit(shop, payment(shop, order), kBuyer);
    // An hour is well past the 900 seconds of the hold, so only the waiting receipt can keep the
    // order alive.
    shop.shopClock().advanceSecs(3600);
    // The sweep is run on purpose: it must pass over an order whose receipt is under review. If it
    // freed the two cups, the approval would have nothing left to consume.
    QVERIFY(shop->expireStockReservations()["ok"].toBool());
    QVERIFY(review(shop, receipt, "approved"));
    QCOMPARE(text(shop, "SELECT status FROM shop_orders"), "paid");
    QCOMPARE(text(shop, "SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory"), "8/0");
}

// If the stock row does not hold the units the reservation claims, the approval fails as a whole.
// The receipt stays pending, the payment stays submitted, and the seller is credited nothing.
void TestShopPayments::approvalStopsOnAMismatchedBook()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 10);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 3}});
    const qint64 receipt = submit(shop, payment(shop, order), kBuyer);
    // The reservation is for 3 units while the stock row now says 2, so taking 3 out would push
    // the reserved quantity below zero.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=2"));
    QCOMPARE(errorOf(shop->reviewManualReceipt(int(receipt), "approved", "local-store-owner")),
             QStringLiteral("کسر قطعی موجودی ناموفق بود؛ پرداخت تأیید نشد."));
    QCOMPARE(text(shop, "SELECT review_status FROM shop_payment_receipts"), "pending");
    QCOMPARE(text(shop, "SELECT status FROM shop_payments"), "submitted");
    // The figures are those set by hand above, which shows that the failed approval did not change
    // the stock row.
    QCOMPARE(text(shop, "SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory"), "10/2");
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_seller_ledger_entries").toInt(), 0);
}

// Two books at 2000 give a credit of 4000. At a rate of 250 the commission is 4000 * 250 / 10000 =
// 100 and is entered as -100, so the entries add up to the seller's 3900. A commission of zero
// gets no entry at all.
void TestShopPayments::ledgerOfTheApproval_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("ledger");
    QTest::newRow("no commission") << 0 << "sale_credit:4000";
    QTest::newRow("with commission") << 250 << "sale_credit:4000,commission_debit:-100";
}

void TestShopPayments::ledgerOfTheApproval()
{
    QFETCH(int, rate);
    QFETCH(QString, ledger);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The rule has to exist before the order is placed, because the rate is stored with the
    // order's items at that time.
    if (rate > 0)
        QVERIFY(shop.exec("INSERT INTO shop_commission_rules(scope,rate_bps) VALUES('global',?)", {rate}));
    const qint64 book = shop.addSellable("EBOOK", 0, 2000, "digital");
    const qint64 order = paidOrder(shop, kBuyer, {{book, 2}});
    QVERIFY(order > 0);
    QCOMPARE(text(shop, "SELECT group_concat(entry_type||':'||amount_delta,',') FROM (SELECT * FROM "
                        "shop_seller_ledger_entries ORDER BY id)"),
             ledger);
    // The key names the order, the seller and the kind of entry, so the same credit has the same
    // key whenever it is worked out again.
    QCOMPARE(text(shop, "SELECT idempotency_key FROM shop_seller_ledger_entries ORDER BY id LIMIT 1"),
             QStringLiteral("order-%1-seller-%2-sale").arg(order).arg(shop.sellerId()));
}

// A rejection releases the 3 held cups, so the stock reads 10/0 again. The movement is written as
// +3, while the order, its sub-order and the payment are marked as failed.
void TestShopPayments::rejectionGivesTheStockBack()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 10);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 3}});
    const qint64 receipt = submit(shop, payment(shop, order), kBuyer);
    const QJsonObject answer = shop->reviewManualReceipt(int(receipt), "rejected", "local-store-owner", "مبلغ نادرست");
    QCOMPARE(errorOf(answer), "<ok>");
    QCOMPARE(answer["paymentStatus"].toString(), "failed");
    // Only the payment's status is in the answer to a rejection. The order's new status has to be
    // read from the order itself.
    QVERIFY(!answer.contains("orderStatus"));
    QCOMPARE(text(shop, "SELECT status FROM shop_orders"), "payment_failed");
    QCOMPARE(text(shop, "SELECT status FROM shop_sub_orders"), "payment_failed");
    QCOMPARE(text(shop, "SELECT status FROM shop_payments"), "failed");
    QCOMPARE(text(shop, "SELECT status FROM shop_stock_reservations"), "released");
    QCOMPARE(text(shop, "SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory"), "10/0");
    QCOMPARE(text(shop, "SELECT quantity_delta||'|'||note FROM shop_inventory_movements "
                        "WHERE movement_type='reservation_release'"),
             QStringLiteral("3|رد رسید پرداخت"));
    // Unlike the approval, which is logged against the payment, a rejection is logged against the
    // receipt.
    QCOMPARE(
        text(shop, "SELECT entity_type||'|'||entity_id FROM shop_audit_logs WHERE action='manual_receipt_rejected'"),
        QStringLiteral("payment_receipt|%1").arg(receipt));
}

void TestShopPayments::rejectedOrderTakesANewReceipt()
{
    // The rejection notice asks for a correct receipt: the one the customer then sends is
    // taken, and the order's stock is held again for its review.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 10);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 3}});
    const qint64 pay = payment(shop, order);
    QVERIFY(review(shop, submit(shop, pay, kBuyer, 1), "rejected"));
    // Ten minutes are still within the 900 seconds a customer has after the rejection.
    shop.shopClock().advanceSecs(600);
    const QJsonObject pending = shop->latestPendingManualPayment(kBuyer);
    QCOMPARE(pending["paymentId"].toInteger(), pay);
    // A failed payment is offered for a new receipt just like one that never had any, and its
    // status tells the two apart.
    QCOMPARE(pending["status"].toString(), "failed");
    const qint64 second = submit(shop, pay, kBuyer, 2);
    QVERIFY(second > 0);
    // The new receipt starts a fresh hold, counted from now: the deadline is 900 seconds after
    // this moment and not the 300 left of the earlier period.
    QCOMPARE(text(shop, "SELECT status||'|'||payment_expires_at FROM shop_orders"),
             QStringLiteral("pending_payment|%1").arg(shop.nowSecs() + 900));
    QCOMPARE(text(shop, "SELECT status FROM shop_sub_orders"), "pending_payment");
    // The rejection had released the cups, so the 3 shown here were reserved anew when the second
    // receipt came in.
    QCOMPARE(text(shop, "SELECT reserved_qty FROM shop_inventory"), "3");
    QVERIFY(review(shop, second, "approved"));
    QCOMPARE(text(shop, "SELECT status FROM shop_orders"), "paid");
    QCOMPARE(text(shop, "SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory"), "7/0");
}

void TestShopPayments::rejectedOrderWithoutNewReceiptExpires()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 10);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 1}});
    const qint64 pay = payment(shop, order);
    // The chat id is stored so that the expiry signal has an address to carry, which is compared
    // further down.
    QVERIFY(shop->setCustomerChatId(kBuyer, "b0chat"));
    QVERIFY(review(shop, submit(shop, pay, kBuyer), "rejected"));
    QSignalSpy told(&shop.shop(), &ShopService::paymentHoldExpired);
    // After 899 seconds the sweep must still leave the order alone. The single second added below
    // reaches 900, and at exactly that point the time is over.
    shop.shopClock().advanceSecs(899);
    QVERIFY(shop->expireStockReservations()["ok"].toBool());
    QCOMPARE(text(shop, "SELECT status FROM shop_orders"), "payment_failed");
    shop.shopClock().advanceSecs(1);
    // Before the sweep runs the customer is already told to order again.
    const QString orderAgain =
        QStringLiteral("مهلت ارسال رسید جدید برای این سفارش پایان یافته است؛ لطفاً سفارش جدیدی ثبت کنید.");
    QCOMPARE(errorOf(shop->latestPendingManualPayment(kBuyer)),
             QStringLiteral("پرداخت در انتظار ارسال رسید برای شما پیدا نشد."));
    QCOMPARE(errorOf(shop->submitManualReceipt(int(pay), kBuyer, receiptKey(2))), orderAgain);
    // The sweep reports how many orders it closed. Until it ran, the order still stood as
    // payment_failed although new receipts were already refused.
    QCOMPARE(shop->expireStockReservations()["expiredOrders"].toInt(), 1);
    QCOMPARE(text(shop, "SELECT status FROM shop_orders"), "expired");
    // The spy has listened since before the first sweep, so a count of 1 also shows that the early
    // sweep told nobody.
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toString(), "b0chat");
    // The customer reads the same message before and after the sweep, although the refusal now
    // meets an order marked as expired.
    QCOMPARE(errorOf(shop->submitManualReceipt(int(pay), kBuyer, receiptKey(3))), orderAgain);
}

void TestShopPayments::rejectedOrderWhoseStockWasSold()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 3);
    const qint64 order = placeOrder(shop, kBuyer, {{cup, 3}});
    const qint64 pay = payment(shop, order);
    QVERIFY(review(shop, submit(shop, pay, kBuyer, 1), "rejected"));
    // The rejection put all 3 cups back on sale and another customer takes 2 of them. One is left,
    // too few for the first order's 3.
    QVERIFY(placeOrder(shop, "u0quick", {{cup, 2}}) > 0);
    // The hold is renewed for the whole order or not at all. With only one cup free, the receipt
    // is refused and no partial reservation is made.
    QCOMPARE(errorOf(shop->submitManualReceipt(int(pay), kBuyer, receiptKey(2))),
             QStringLiteral("موجودی کالاهای این سفارش دیگر کافی نیست؛ لطفاً سفارش جدیدی ثبت کنید."));
    QCOMPARE(text(shop, "SELECT status FROM shop_orders WHERE id=?", {order}), "payment_failed");
    // The 2 reserved units belong to the quicker customer. A figure of 3 would mean that the
    // refused receipt had still taken the last cup.
    QCOMPARE(text(shop, "SELECT reserved_qty FROM shop_inventory"), "2");
    // The one receipt left is the rejected first one, so the second was not stored.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_payment_receipts").toInt(), 1);
}

// The signal goes out once for each completed review. A review that is refused because the receipt
// was already decided must not tell the customer a second, contradicting result.
void TestShopPayments::reviewIsToldOnce()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 first = submit(shop, payment(shop, placeOrder(shop, kBuyer, {{book, 1}})), kBuyer);
    const qint64 second = submit(shop, payment(shop, placeOrder(shop, "u0silent", {{book, 1}})), "u0silent");
    // The chat id is stored only after the order and the receipt exist, so it has to be looked up
    // at the time of the review.
    QVERIFY(shop->setCustomerChatId(kBuyer, "b0chat"));
    QSignalSpy told(&shop.shop(), &ShopService::manualReceiptReviewed);
    QVERIFY(review(shop, first, "approved"));
    QVERIFY(!review(shop, first, "rejected"));
    QVERIFY(review(shop, second, "rejected"));
    QCOMPARE(told.count(), 2);
    QCOMPARE(told.at(0).at(0).toString(), "b0chat");
    QCOMPARE(told.at(0).at(1).toString(), "approved");
    QCOMPARE(told.at(0).at(2).toString(), text(shop, "SELECT order_number FROM shop_orders ORDER BY id LIMIT 1"));
    // A customer without a chat id still causes a signal, with an empty first argument, so whoever
    // receives it has to expect that.
    QCOMPARE(told.at(1).at(0).toString(), QString());
    QCOMPARE(told.at(1).at(1).toString(), "rejected");
}

QTEST_GUILESS_MAIN(TestShopPayments)
#include "tst_shoppayments.moc"
