#include "database.h"
#include "protectedtoken.h"

QString Database::encryptToken(const QString &plain) const
{
    return ProtectedToken::protect(plain);
}

QString Database::decryptToken(const QString &encrypted) const
{
    return ProtectedToken::unprotect(encrypted);
}
