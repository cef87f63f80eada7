#pragma once

#include "base/clock.h"
#include "platform/dataprotection.h"
#include "platform/traynotifier.h"

#include <QList>
#include <QPair>

// A clock that moves only when told to.
class ManualClock : public Clock
{
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now += ms; }
    void advanceSecs(qint64 secs) { m_now += secs * 1000; }
    void setMs(qint64 ms) { m_now = ms; }

private:
    qint64 m_now;
};

// Data protection that can be told to fail; otherwise it delegates to the real protection
// under a key file of its own.
class FakeDataProtection : public Platform::DataProtection
{
public:
    explicit FakeDataProtection(const QString &keyPath) : m_real(keyPath) {}
    std::optional<QByteArray> protect(const QByteArray &plain) override;
    std::optional<QByteArray> unprotect(const QByteArray &blob) override;
    QString lastError() const override;

    bool failProtect = false;
    bool failUnprotect = false;
    int protectCalls = 0;
    int unprotectCalls = 0;

private:
    Platform::UserKeyDataProtection m_real;
};

// Records balloon messages instead of showing them.
class RecordingTrayNotifier : public Platform::TrayNotifier
{
public:
    struct Balloon
    {
        QString title;
        QString body;
        int durationMs = 0;
    };
    void showInformation(const QString &title, const QString &body, int durationMs) override
    {
        balloons.append({title, body, durationMs});
    }
    QList<Balloon> balloons;
};
