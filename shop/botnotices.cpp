/*
 * Turns the operator's decisions on an order into Persian chat messages for its customer, and file
 * send results into bot log lines. Each notice is independent: it returns early without a chat id,
 * formats one text and hands it to the context's send, whose outcome it does not look at. The
 * methods keep no state between calls, so calling a notice twice sends its message twice.
 */
#include "botnotices.h"

#include "shopcontext.h"

#include <QDebug>

namespace Shop {

// Customer wording of a receipt decision; the order itself is neither read nor changed here.
void BotNotices::notifyReceiptReviewed(const QString &chatId, const QString &decision, const QString &orderNumber)
{
    // Of the notices here, this one alone leaves a warning in the application log when the chat id
    // is empty; the others return silently.
    if (chatId.isEmpty()) {
        qWarning().noquote() << "[ShopPayment] Customer chat id is unavailable; review notification skipped.";
        return;
    }
    // Only the exact word "approved" gives the confirmation. Any other decision, an empty one
    // included, tells the customer that the receipt was not accepted.
    if (decision == QLatin1String("approved"))
        m_context.send(chatId, QStringLiteral("✅ پرداخت سفارش %1 توسط فروشگاه تأیید شد.\n\nاگر سفارش شما محصول دیجیتال "
                                              "داشته باشد، محتوای آن از بخش «کتابخانه من» در منوی فروشگاه همیشه در "
                                              "دسترس شما خواهد بود.")
                                   .arg(customerCode(orderNumber)));
    else
        m_context.send(
            chatId,
            QStringLiteral(
                "⚠️ رسید پرداخت سفارش %1 تأیید نشد. لطفاً با فروشگاه هماهنگ کنید و در صورت "
                "نیاز رسید صحیح را دوباره ارسال کنید.")
                .arg(customerCode(orderNumber)));
}

void BotNotices::notifyFulfillmentStep(const QString &chatId, const QString &orderNumber, const QString &stepTitle,
                                       bool completed)
{
    if (chatId.isEmpty())
        return;
    // completed=false means that a step was taken back, not that it is still waiting. Both texts
    // take the order number as %1 and the step title as %2.
    m_context.send(
        chatId,
        (completed ? QStringLiteral("📦 به\u200cروزرسانی سفارش %1\nمرحله «%2» با موفقیت انجام شد.")
                   : QStringLiteral(
                         "ℹ️ وضعیت سفارش %1\nمرحله «%2» از حالت تکمیل خارج شد."))
            .arg(customerCode(orderNumber), stepTitle));
}

void BotNotices::notifyShipment(const QString &chatId, const QString &orderNumber, const QString &carrier,
                                const QString &trackingCode)
{
    if (chatId.isEmpty())
        return;
    // The three values go into one arg() call, which fills all places in a single pass, so a
    // carrier name that contains "%3" stays as written.
    m_context.send(chatId, QStringLiteral("🚚 سفارش %1 به شرکت حمل\u200cونقل تحویل داده شد.\nشرکت حمل\u200cونقل: "
                                          "%2\nکد رهگیری: %3")
                               .arg(customerCode(orderNumber), carrier, customerCode(trackingCode)));
}

void BotNotices::notifyOrderCompleted(const QString &chatId, const QString &orderNumber)
{
    if (chatId.isEmpty())
        return;
    m_context.send(chatId,
                   QStringLiteral("✅ سفارش %1 تکمیل شد. از خرید شما سپاس\u200cگزاریم.").arg(customerCode(orderNumber)));
}

void BotNotices::notifyRefundProcessed(const QString &chatId, const QString &orderNumber, qlonglong amount,
                                       const QString &currencyCode, const QString &reference)
{
    if (chatId.isEmpty())
        return;
    m_context.send(chatId,
                   QStringLiteral("💳 مبلغ %1 از سفارش %2 به شما بازپرداخت شد.\nشناسه تراکنش: %3")
                       .arg(customerAmount(amount, currencyCode), customerCode(orderNumber), customerCode(reference)));
}

// The second parameter has two meanings: the message id after a success, the error text after a
// failure.
void BotNotices::logShopFileSendResult(bool success, const QString &messageIdOrError)
{
    if (success)
        m_context.log(QStringLiteral("INFO"),
                      QStringLiteral("ارسال تصویر/فایل فروشگاه با موفقیت انجام شد: ") + messageIdOrError);
    else
        m_context.log(QStringLiteral("ERROR"),
                      QStringLiteral("ارسال تصویر/فایل فروشگاه ناموفق بود: ") + messageIdOrError);
}

} // namespace Shop
