#pragma once

// The address policy refuses loopback, private and link-local addresses (and "localhost" in any
// letter case) everywhere, in tests too.

#include "tirsana/core/errors/errors.h"

#include <QHostAddress>
#include <QUrl>

namespace tirsana::netutil {

// The cause of every refusal by the address policy.
Error errBlocked();

// Whether the library refuses to talk to this address: loopback, private, link-local,
// multicast, unspecified, the cloud metadata address and anything not global unicast.
bool isBlockedIp(const QHostAddress &address);

// Checks an http or https address against the policy; names are not resolved.
Result<QUrl> validateUrl(const QString &address);

} // namespace tirsana::netutil
