/*
 * Carries a card-to-card payment from the placed order to a recorded receipt. The customer first
 * gets the shop's card details and a payment request; a photo sent later is bound to their latest
 * pending payment and asked for by file id. The answer to that request starts a download, and its
 * bytes are stored and submitted in a turn of the context. pendingReceiptDownloads links the
 * request to its answer, so an entry must be in it before getFile is called.
 */
#include "botreceipts.h"

#include "botapi/ririrovez.h"
#include "payments.h"
#include "receiptstore.h"
#include "shopcontext.h"
#include "storeprofile.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace Shop {

// The key depends on the order id alone, so the same order gives the same key each time: order 42
// gives "rubika-manual-order-42".
QString BotReceipts::manualPaymentKey(qint64 orderId)
{
    return QStringLiteral("rubika-manual-order-%1").arg(orderId);
}

void BotReceipts::send(const QString &chatId, const QString &text)
{
    m_context.send(chatId, text);
}

// Counts waiting customers, not files: two customers waiting for one file id count as 2.
int BotReceipts::pendingDownloadCount() const
{
    int count = 0;
    for (const QList<PendingReceiptDownload> &waiting : pendingReceiptDownloads)
        count += int(waiting.size());
    return count;
}

// Answers a placed order with the card details, after a payment request exists for it. Without a
// store or a Bot API client it returns without a message.
void BotReceipts::supplyManualPaymentDetails(const QString &chatId, const QString &, const QJsonObject &order)
{
    const Storefront *shop = m_context.store;
    if (!shop || !m_context.api)
        return;
    const QJsonObject profile = shop->profile.storefrontProfile();
    const QString bankName = profile.value(QStringLiteral("bankName")).toString().trimmed();
    const QString cardNumber = profile.value(QStringLiteral("cardNumber")).toString().trimmed();
    const QString cardHolder = profile.value(QStringLiteral("cardHolder")).toString().trimmed();
    // Checked before the payment request is made, so an incomplete profile leaves the order
    // without one. The card number must have exactly 16 characters after trimming; one written in
    // four groups with spaces has 19 and is refused.
    if (bankName.isEmpty() || cardNumber.size() != 16 || cardHolder.isEmpty()) {
        send(chatId,
             QStringLiteral("اطلاعات کارت\u200cبه\u200cکارت فروشگاه کامل نیست. فروشنده باید نام بانک، شماره کارت و "
                            "نام صاحب کارت را در تنظیمات فروشگاه ثبت کند. سفارش شما ایجاد شده اما هنوز "
                            "درخواست پرداخت ساخته نشده است."));
        return;
    }
    const qint64 orderId = order.value(QStringLiteral("orderId")).toInteger();
    // The instructions go out only once the payment request exists, because bindPendingReceipt
    // later looks for a pending payment to attach the photo to.
    const QJsonObject payment = shop->payments.createManual(int(orderId), manualPaymentKey(orderId));
    if (!payment.value(QStringLiteral("ok")).toBool()) {
        send(chatId, QStringLiteral("سفارش ثبت شد، اما ایجاد درخواست پرداخت ناموفق بود: ") +
                         payment.value(QStringLiteral("error")).toString());
        return;
    }
    // The amount shown is the one in the payment answer, not one read from the order.
    const QString amount = customerAmount(qint64(payment.value(QStringLiteral("amount")).toDouble()),
                                          payment.value(QStringLiteral("currencyCode")).toString());
    QString text = QStringLiteral("✅ سفارش شما ثبت شد.\nشماره سفارش: %1\nمبلغ قابل پرداخت: %2\n\n"
                                  "🏦 اطلاعات واریز فروشگاه\nبانک: %3\nشماره کارت: %4\nصاحب کارت: %5")
                       .arg(customerCode(order.value(QStringLiteral("orderNumber")).toString()), amount, bankName,
                            cardNumber, cardHolder);
    // The sheba number is optional: without it the text simply lacks that line, while a missing
    // bank, card number or holder stops the whole message above.
    const QString sheba = profile.value(QStringLiteral("shebaNumber")).toString().trimmed();
    if (!sheba.isEmpty())
        text += QStringLiteral("\nشماره شبا: %1").arg(customerCode(sheba));
    text +=
        QStringLiteral("\n\nپس از واریز، تصویر واضح رسید را همین\u200cجا به\u200cصورت عکس ارسال کنید. رسید پس از ثبت، "
                       "برای بررسی مدیر فروشگاه ارسال می\u200cشود. تا زمان تأیید مدیر، سفارش پرداخت\u200cشده محسوب "
                       "نمی\u200cشود.");
    send(chatId, text);
}

// First half of taking in a photo: chooses the payment, remembers who waits for the file and asks
// the Bot API for its address. onFileReceived continues when the answer comes.
void BotReceipts::bindPendingReceipt(const QString &chatId, const QString &userId, const QString &fileId,
                                     const QString &fileName)
{
    const Storefront *shop = m_context.store;
    RiriroVez *api = m_context.api;
    if (!shop || !api || fileId.trimmed().isEmpty())
        return;
    // The payment is chosen now and kept in the entry, so an order placed while the photo is on
    // its way does not move the receipt to another payment. A customer with nothing pending causes
    // no file request.
    const QJsonObject pending = shop->payments.latestPending(userId);
    if (!pending.value(QStringLiteral("ok")).toBool()) {
        send(chatId, QStringLiteral("برای این حساب، سفارش در انتظار رسید پرداخت پیدا نشد. ابتدا سفارش را ثبت کنید."));
        return;
    }
    const PendingReceiptDownload entry{chatId, userId, int(pending.value(QStringLiteral("paymentId")).toInteger()),
                                       fileName};
    // The same customer sending the same file again waits for it once; another customer
    // with that file waits beside them.
    QList<PendingReceiptDownload> &waiting = pendingReceiptDownloads[fileId];
    auto same = std::find_if(waiting.begin(), waiting.end(),
                             [&](const PendingReceiptDownload &earlier) { return earlier.userId == userId; });
    // A repeat overwrites the entry in place: the customer keeps their position in the queue, but
    // the newer chat, payment id and file name count.
    if (same != waiting.end())
        *same = entry;
    else
        waiting.append(entry);
    api->getFile(fileId);
    send(chatId, QStringLiteral("📥 تصویر رسید دریافت شد؛ در حال ذخیره و بررسی فایل هستم."));
}

// The return value says whether the answer belonged to a receipt, not whether it worked: a failed
// fetch for a waiting customer also returns true.
bool BotReceipts::onFileReceived(bool success, const QString &fileId, const QString &downloadUrl, const QString &error)
{
    const auto found = pendingReceiptDownloads.find(fileId);
    if (found == pendingReceiptDownloads.end())
        return false;
    // One answer serves one waiting customer, the earliest first. With two customers on the same
    // file, two getFile calls were made, and each answer takes one entry. The entry is copied out
    // because the erase below may destroy the list.
    const PendingReceiptDownload entry = found->takeFirst();
    // Removing an emptied list keeps the rule that takeFirst relies on: a file id in the hash has
    // at least one entry.
    if (found->isEmpty())
        pendingReceiptDownloads.erase(found);

    QNetworkAccessManager *network = m_context.network();
    if (!success || downloadUrl.isEmpty() || !m_context.store || !network) {
        send(entry.chatId, QStringLiteral("دریافت فایل رسید از روبیکا ناموفق بود. لطفاً تصویر را دوباره ارسال کنید."));
        qWarning().noquote() << "[ShopPayment] getFile failed:" << error;
        return true;
    }
    QNetworkReply *reply = network->get(QNetworkRequest(QUrl(downloadUrl)));
    // The lambda holds its own copy of the entry, which has already left the hash. With this
    // object as the connection's context, it is not called once the object is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, entry, reply] { handleReceiptImage(entry, reply); });
    return true;
}

void BotReceipts::handleReceiptImage(const PendingReceiptDownload &entry, QNetworkReply *reply)
{
    // Bytes and error state are read out here, since the reply may be gone by the time the turn
    // runs.
    const QByteArray bytes = reply->readAll();
    const bool failed = reply->error() != QNetworkReply::NoError;
    // The reply is still emitting its finished signal, so it is released later through the event
    // loop instead of deleted on the spot.
    reply->deleteLater();
    // A bot that goes meanwhile (its shop unbound) records nothing.
    m_context.inTurn([receipts = QPointer<BotReceipts>(this), entry, bytes, failed] {
        if (receipts)
            receipts->storeReceiptImage(entry, bytes, failed);
    });
}

// Last step of a receipt: the image is stored, then recorded against the payment, and only then
// announced. Each failure ends with a message to the customer, and the entry is not queued again,
// so they have to send the photo anew.
void BotReceipts::storeReceiptImage(const PendingReceiptDownload &entry, const QByteArray &bytes, bool failed)
{
    const Storefront *shop = m_context.store;
    if (!shop) {
        // The service went away while the photo was on its way: nothing can record it.
        send(entry.chatId, QStringLiteral("دریافت فایل رسید از روبیکا ناموفق بود. لطفاً تصویر را دوباره ارسال کنید."));
        return;
    }
    // Any network error ends here with the same text about an unreachable or too large file.
    if (failed) {
        send(entry.chatId, QStringLiteral("فایل رسید قابل دریافت نیست یا حجم آن بیش از ۱۰ مگابایت است. "
                                          "لطفاً تصویر کم\u200cحجم\u200cتری ارسال کنید."));
        return;
    }
    // The file comes first because the payment record refers to it by the key that storing
    // returns.
    const ReceiptStore::Stored stored = ReceiptStore::store(bytes);
    if (!stored.ok()) {
        send(entry.chatId, stored.error);
        return;
    }
    const QJsonObject answer = shop->payments.submitReceipt(entry.paymentId, entry.userId, stored.key);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        // No receipt record refers to this image, so it is dropped again instead of staying behind
        // in the store.
        ReceiptStore::discard(stored.key);
        send(entry.chatId, QStringLiteral("ثبت رسید ناموفق بود: ") + answer.value(QStringLiteral("error")).toString());
        return;
    }
    // Emitted only after the receipt is recorded, so a listener gets the id of an existing
    // receipt.
    emit m_context.receiptSubmitted(answer.value(QStringLiteral("receiptId")).toInteger());
    send(entry.chatId, QStringLiteral("✅ تصویر رسید با موفقیت ثبت شد.\nوضعیت: در انتظار بررسی مدیر فروشگاه\n"
                                      "پس از تأیید مدیر، نتیجه سفارش اعلام می\u200cشود."));
    m_context.log(QStringLiteral("SHOP_PAYMENT"),
                  QStringLiteral("رسید پرداخت به\u200cصورت محلی و خصوصی ذخیره شد؛ شناسه رسید: %1")
                      .arg(answer.value(QStringLiteral("receiptId")).toInteger()));
}

} // namespace Shop
