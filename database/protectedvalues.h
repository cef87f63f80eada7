#pragma once

#include "database/databasecontext.h"

#include <QString>

namespace Db {

// Secrets kept in the file in their protected form, and the look for protected values of the
// open file that cannot be opened here (account credentials, the store's bank fields).
class ProtectedValues : public Part
{
    Q_OBJECT

public:
    explicit ProtectedValues(Context &context) : Part(context) {}

    // The protected text form of a secret; empty for an empty secret or on failure.
    QString encryptToken(const QString &plain) const;
    // The secret behind a protected (or legacy) text; empty on empty input or failure.
    QString decryptToken(const QString &encrypted) const;
    // Looks for protected values of the open file (account credentials, the store's bank
    // fields) that cannot be opened here; sets and answers protectedValuesNotice.
    QString checkProtectedValues();
    // A Persian notice naming them and why, for the operator; empty when all can be read (or
    // none was looked for yet).
    QString protectedValuesNotice() const { return m_protectedValuesNotice; }

signals:
    void protectedValuesNoticeChanged();

private:
    QString m_protectedValuesNotice;
};

} // namespace Db
