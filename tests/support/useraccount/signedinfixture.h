#pragma once

#include "fakesignin.h"
#include "fakeuseraccountservice.h"

#include <QTemporaryDir>
#include <memory>

// The fake service and one account signed in to it, shared by the cases of a test class:
// setUp() in initTestCase, clearRecords() between cases; the account is closed at the end.
struct SignedInFixture
{
    std::unique_ptr<FakeUserAccountService> fake;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<tirsana::account::Account> account;

    // Empty on success, else why the fake did not start or the sign-in failed.
    QString setUp(const QString &phone = QStringLiteral("989121234567"))
    {
        fake = std::make_unique<FakeUserAccountService>();
        if (!fake->isValid())
            return QStringLiteral("the fake service did not start");
        fake->installInProcess();
        dir = std::make_unique<QTemporaryDir>();
        auto made = signInToFake(*fake, dir->filePath(QStringLiteral("acc.json")), phone);
        if (!made.ok())
            return tirsana::errorText(made.error());
        account = made.value();
        return QString();
    }
    ~SignedInFixture()
    {
        if (account)
            account->close();
    }
};
