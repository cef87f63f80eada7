/*
 * Counts each call, refused ones included, then answers nullopt if the matching fail flag is set
 * or else hands over to m_real.
 */
#include "fakes.h"

std::optional<QByteArray> FakeDataProtection::protect(const QByteArray &plain)
{
    ++protectCalls;
    if (failProtect)
        return std::nullopt;
    return m_real.protect(plain);
}

std::optional<QByteArray> FakeDataProtection::unprotect(const QByteArray &blob)
{
    ++unprotectCalls;
    if (failUnprotect)
        return std::nullopt;
    return m_real.unprotect(blob);
}

QString FakeDataProtection::lastError() const
{
    return failProtect || failUnprotect ? QStringLiteral("protection failed (test)") : m_real.lastError();
}
