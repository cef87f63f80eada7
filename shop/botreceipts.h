#pragma once

#include "botcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class QNetworkReply;

namespace Shop {

// The bot side of card-to-card payment: the payment instructions of a placed order, and the
// receipt photo a customer sends for it, fetched through the Bot API, checked, kept in the
// private receipt folder and recorded (told through the context's receiptSubmitted). Every answer goes to the
// customer's chat without a keypad, so the keypad the customer has stays.
class BotReceipts : public QObject
{
    Q_OBJECT
public:
    // One receipt photo awaited from the Bot API.
    struct PendingReceiptDownload
    {
        QString chatId;
        QString userId;
        int paymentId = 0;
        QString fileName;
    };

    explicit BotReceipts(BotContext &context) : m_context(context) {}

    // The key of an order's payment request, so that a repeated checkout answer finds the
    // payment made the first time.
    static QString manualPaymentKey(qint64 orderId);

    // order: the successful answer of order placement.
    void supplyManualPaymentDetails(const QString &chatId, const QString &senderId, const QJsonObject &order);
    void bindPendingReceipt(const QString &chatId, const QString &userId, const QString &fileId,
                            const QString &fileName);
    // A getFile answer; false when no receipt photo waits for that file id.
    bool onFileReceived(bool success, const QString &fileId, const QString &downloadUrl, const QString &error);
    // Takes over the finished reply; what it brought is stored in its turn.
    void handleReceiptImage(const PendingReceiptDownload &entry, QNetworkReply *reply);

    int pendingDownloadCount() const;

private:
    void send(const QString &chatId, const QString &text);
    void storeReceiptImage(const PendingReceiptDownload &entry, const QByteArray &bytes, bool failed);

    BotContext &m_context;
    // By Bot API file id; one entry per customer waiting for that file. Customers may send
    // the same file (a forwarded photo keeps its id): each keeps an entry of their own, so
    // that no customer's photo is recorded against another customer's payment.
    QHash<QString, QList<PendingReceiptDownload>> pendingReceiptDownloads;
};

} // namespace Shop
