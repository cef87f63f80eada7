#pragma once

// `LockManager::matchLockViolation(message, locks)` answers the violated lock names of one message;
// `bench_lockmanager` prints its time per character on 64 KB texts built to be slow.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

// Decides which of a group's enabled content locks one message violates. Pure: it reads only
// its arguments and keeps nothing between calls, so the moderation bot may call it for every
// group message it examines.
class LockManager : public QObject
{
    Q_OBJECT

public:
    explicit LockManager(QObject *parent = nullptr);

    // True when the settings hold the JSON boolean true under "lock_" + lockName. Any other
    // value (missing, false, the number 1, a text) leaves the lock disabled.
    static bool isLockEnabled(const QJsonObject &lockSettings, const QString &lockName);

    // The violated lock names, in the fixed lock order, each at most once; empty when none.
    static QStringList matchLockViolation(const QJsonObject &message, const QJsonObject &lockSettings);

    // The Persian label of a lock; any other name is answered unchanged.
    static QString violationLabel(const QString &lockName);
};
