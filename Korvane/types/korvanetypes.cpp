#include "korvanetypes.h"

BotSession *BotSessionForeign::create(QQmlEngine *, QJSEngine *)
{
    if (BotSession *session = StartupObject<BotSession>::handOut())
        return session;
    // Owned by the engine that asked (JavaScript ownership, no parent), so it goes with it.
    return new BotSession(StartupObject<Database>::get(), StartupObject<ShopService>::get());
}
