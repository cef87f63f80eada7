// A push of the update stream, after decryption, is the service's JSON: it is encrypted with
// a stream key as the service does, handed to the stream's handling with one listener, and
// every update that reaches the listener is turned into a "message" event as the bridge does.
#include "tirsana-bridge/messagefields.h"
#include "tirsana/account/listeners/listeners.h"
#include "tirsana/account/updatehandling.h"
#include "tirsana/security/security.h"

#include <cstdint>
#include <cstdlib>

using namespace tirsana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(32, 'k');
    const QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto sealed = security::encrypt(plain, key);
    if (!sealed.ok())
        std::abort();

    account::MessageHandling h;
    h.registry = std::make_shared<account::ListenerRegistry>();
    h.key = key;
    h.sequential = true;
    account::ListenerEntry entry;
    entry.fn = [](const Context &, events::Event &update) -> Error {
        const QJsonObject payload = bridge::messageEventPayload(update.toJsonObject(), QStringLiteral("u0me"));
        if (!payload.contains(QStringLiteral("direction")))
            std::abort();
        return {};
    };
    entry.matcher = account::listenerChain(std::make_shared<account::listeners::Messages>());
    h.registry->entries.insert(0, entry);
    account::handleWsMessage(h, QJsonObject{{QStringLiteral("data_enc"), sealed.value()}});
    return 0;
}
