#pragma once

#include "fakeuseraccountservice.h"
#include "tirsana/account/account.h"

#include <memory>

// An account of the client library signed in to the fake service: the phone's login code is the
// fake's default ("12345"), the session is sealed at sessionPath and every request goes through
// the fake's proxy; extra options (a logger, say) come last. The error of create() or start()
// when sign-in fails.
tirsana::Result<std::shared_ptr<tirsana::account::Account>>
signInToFake(const FakeUserAccountService &fake, const QString &sessionPath,
             const QString &phone = QStringLiteral("989121234567"), qint64 timeoutMs = 30000,
             const QList<tirsana::account::Option> &extra = {});
