/*
 * Signs in without user input: the code provider returns the code at once, and the caller gets
 * either a started account or the first error.
 */
#include "fakesignin.h"

using namespace tirsana;
using namespace tirsana::account;

Result<std::shared_ptr<Account>> signInToFake(const FakeUserAccountService &fake, const QString &sessionPath,
                                              const QString &phone, qint64 timeoutMs, const QList<Option> &extra)
{
    QList<Option> options{
        withPhoneNumber(phone), withFileSessionPassphrase(sessionPath, QString(64, 'a')),
        withCodeProvider([](const Context &, const QString &) -> Result<QString> { return QStringLiteral("12345"); }),
        withTimeout(timeoutMs), withProxy(fake.proxyUrl())};
    options << extra;
    auto made = Account::create(options);
    if (!made.ok())
        return made.error();
    // A failed start is closed here, because the caller receives only the error and has no account
    // to close.
    if (Error e = made.value()->start(Context::background())) {
        made.value()->close();
        return e;
    }
    return made.value();
}
