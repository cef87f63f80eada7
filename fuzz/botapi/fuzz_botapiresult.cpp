// Answers of the Bot API come from the network: the first line is taken as a Retry-After
// header, the rest as the answer body. Reading them must never crash, a wait is never
// negative, and every failure has a text to show.
#include "botapi/ririrovezresult.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    const QByteArray header = nl < 0 ? input : input.left(nl);
    const QByteArray body = nl < 0 ? QByteArray() : input.mid(nl + 1);

    for (const qint64 nowMs : {Q_INT64_C(0), Q_INT64_C(1700000000000)}) {
        const std::optional<qint64> wait = BotApiResult::retryAfterSeconds(header, nowMs);
        if (wait && *wait < 0)
            std::abort();
        const QString text = BotApiResult::networkErrorText(429, wait, QString::fromUtf8(body.left(64)));
        if (!text.startsWith(QLatin1String("HTTP_STATUS_429")))
            std::abort();
    }

    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const bool ok = BotApiResult::isSuccess(answer);
    const QString error = BotApiResult::errorText(answer);
    if (!ok && error.isEmpty())
        std::abort();
    BotApiResult::dataOf(answer);
    BotApiResult::rawText(answer);
    BotApiResult::textMember(answer, QStringLiteral("status"));
    return 0;
}
