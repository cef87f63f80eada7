// A getUpdates answer comes from the network: read as the engine reads it, a batch is
// accepted only in its documented shape, and every update handed out names its chat and its
// message, never is the bot's own message, and a button callback becomes a message of its own.
#include "botapi/botupdates.h"
#include "botapi/ririrovezresult.h"
#include "fuzz/fuzzcheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonObject answer = QJsonDocument::fromJson(input).object();
    const QJsonObject payload = BotApiResult::dataOf(answer);
    // The engine sees a batch only in its shape; the elements are read here either way, so
    // that inputs without the envelope exercise the update reader too.
    const bool shaped = BotUpdates::isBatchShape(payload);
    const QJsonValue updates = payload.value(QStringLiteral("updates"));
    if (shaped && !updates.toArray().isEmpty())
        check(!payload.value(QStringLiteral("next_offset_id")).toString().trimmed().isEmpty());
    QJsonArray elements = updates.toArray();
    if (elements.isEmpty() && !answer.isEmpty())
        elements.append(answer);

    for (const QJsonValue &element : std::as_const(elements)) {
        const QJsonObject observed = BotUpdates::unwrap(element.isObject() ? element.toObject() : QJsonObject());
        const auto ready = BotUpdates::dispatchable(observed);
        if (!ready)
            continue;
        const QJsonObject &update = ready->update;
        const QJsonObject message = update.value(QStringLiteral("new_message")).toObject();
        check(!ready->chatId.isEmpty() && !ready->messageId.isEmpty());
        check(update.value(QStringLiteral("chat_id")).toString() == ready->chatId);
        check(message.value(QStringLiteral("message_id")).toString() == ready->messageId);
        const QString type = observed.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("NewMessage")) {
            check(message.value(QStringLiteral("sender_type")).toString() != QLatin1String("Bot"));
            check(update == observed);
        } else {
            check(type == QLatin1String("ReceiveQuery"));
            check(update.value(QStringLiteral("_botengine_inline_callback")).toBool());
            check(ready->messageId.startsWith(QLatin1String("inline:")));
        }
    }
    return 0;
}
