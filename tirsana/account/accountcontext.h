#pragma once

// The parts of an account: each owns one concern and its state, works on the shared context and
// is held by the face `Account`, which is what the bridge and the tests call. A part never
// includes the face's header nor reaches another part through it; a neighbour it uses is handed
// to its constructor. They live in the namespace parts, so that a caller's
// "using namespace tirsana::account" meets only the face's own names.

#include "tirsana/account/accountsettings.h"
#include "tirsana/account/api.h"
#include "tirsana/account/session.h"

namespace tirsana::account {

using events::Event;

namespace parts {

// What every part shares: the settings, the signed-in session and the API the requests go to.
struct AccountContext
{
    Settings &settings;
    Session &session;
    Api &api;
};

// One concern of an account on the shared context.
class Part
{
public:
    explicit Part(const AccountContext &context) : m_context(context) {}

protected:
    Result<Event> request(const Context &ctx, const QString &apiVersion, const QString &sessionOverride,
                          const QJsonObject &input, const QString &method, int flags) const
    {
        return m_context.api.request(ctx, apiVersion, sessionOverride, input, method, flags);
    }
    void log(int level, const QString &message) const { m_context.settings.log(level, message); }
    bool isDebug() const { return m_context.settings.debug.load(); }

    AccountContext m_context;
};

} // namespace parts

} // namespace tirsana::account
