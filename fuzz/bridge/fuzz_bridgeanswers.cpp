// Answers of the user-account service as the bridge turns them into events: history pages,
// their cursor and live message updates. Whatever the service sends, the bridge never
// crashes and every normalised row says its direction.
#include "tirsana-bridge/messagefields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonObject answer = QJsonDocument::fromJson(input).object();
    const QString me = QStringLiteral("u0me");
    const QJsonObject result = bridge::historyResult(answer, me);
    for (const QJsonValue &row : result.value(QStringLiteral("messages")).toArray()) {
        const QString direction = row.toObject().value(QStringLiteral("direction")).toString();
        if (direction.isEmpty())
            std::abort();
    }
    bridge::historyCursor(answer);
    bridge::messageEventPayload(answer, me);
    return 0;
}
