#pragma once

#include "signedinfixture.h"
#include "tirsana/account/account.h"
#include "tirsana/core/timescale.h"

#include <QObject>
#include <QTest>

// A test class whose cases share one account signed in to the fake service: the fake's waits
// run at a tenth of their time, and every case starts with no requests recorded.
class SignedInTest : public QObject
{
    Q_OBJECT

public:
    explicit SignedInTest(const QString &phone) : m_phone(phone) {}

protected:
    SignedInFixture m_fixture;
    FakeUserAccountService *m_fake = nullptr;
    std::shared_ptr<tirsana::account::Account> m_account;

    QList<FakeUserAccountService::Recorded> sent(const QString &method) const { return m_fake->requests(method); }

private slots:
    void initTestCase()
    {
        tirsana::TimeScale::setFactor(0.1);
        const QString failure = m_fixture.setUp(m_phone);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_fake = m_fixture.fake.get();
        m_account = m_fixture.account;
    }
    void init() { m_fake->clearRecords(); }

private:
    QString m_phone;
};
