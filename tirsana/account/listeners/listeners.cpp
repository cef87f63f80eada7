/*
 * Selects message updates by kind and lets an optional inner chain narrow them; without one, all
 * match.
 */
#include "tirsana/account/listeners/listeners.h"

namespace tirsana::account::listeners {

QString Messages::kind() const
{
    return QStringLiteral("MessageUpdates");
}

bool Messages::match(const Context &ctx, const events::Event &update) const
{
    // The inner chain's match() gets the same update.
    return m_inner ? m_inner->match(ctx, update) : true;
}

} // namespace tirsana::account::listeners
