#include "botnotices.h"

#include "shopbot.h"

#include <QDebug>

namespace Shop {

void BotNotices::notifyReceiptReviewed(const QString &chatId, const QString &decision, const QString &orderNumber)
{
    if (chatId.isEmpty()) {
        qWarning().noquote() << "[ShopPayment] Customer chat id is unavailable; review notification skipped.";
        return;
    }
    if (decision == QLatin1String("approved"))
        m_face.send(chatId, QStringLiteral("✅ پرداخت سفارش %1 توسط فروشگاه تأیید شد.\n\nاگر سفارش شما محصول دیجیتال "
                                           "داشته باشد، محتوای آن از بخش «کتابخانه من» در منوی فروشگاه همیشه در "
                                           "دسترس شما خواهد بود.")
                                .arg(orderNumber));
    else
        m_face.send(
            chatId,
            QStringLiteral(
                "⚠️ رسید پرداخت سفارش %1 تأیید نشد. لطفاً با فروشگاه هماهنگ کنید و در صورت "
                "نیاز رسید صحیح را دوباره ارسال کنید.")
                .arg(orderNumber));
}

void BotNotices::notifyFulfillmentStep(const QString &chatId, const QString &orderNumber, const QString &stepTitle,
                                       bool completed)
{
    if (chatId.isEmpty())
        return;
    m_face.send(
        chatId,
        (completed ? QStringLiteral("📦 به\u200cروزرسانی سفارش %1\nمرحله «%2» با موفقیت انجام شد.")
                   : QStringLiteral(
                         "ℹ️ وضعیت سفارش %1\nمرحله «%2» از حالت تکمیل خارج شد."))
            .arg(orderNumber, stepTitle));
}

void BotNotices::logShopFileSendResult(bool success, const QString &messageIdOrError)
{
    if (success)
        m_face.log(QStringLiteral("INFO"),
                   QStringLiteral("ارسال تصویر/فایل فروشگاه با موفقیت انجام شد: ") + messageIdOrError);
    else
        m_face.log(QStringLiteral("ERROR"), QStringLiteral("ارسال تصویر/فایل فروشگاه ناموفق بود: ") + messageIdOrError);
}

} // namespace Shop
