#pragma once

#include "accountfixture.h"
#include "accounts/bridgechild.h"
#include "accounts/personalbridge.h"
#include "accounts/personalsessions.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

// The registry with its own bridge supervision: a personal account, lines fed to the event
// reader as the bridge program would write them, and the bridge log read back.
class BridgeFixture : public AccountFixture
{
public:
    static inline const QString kPhone = QStringLiteral("+989121234567");

    // Opens the registry and saves one personal account; its id, 0 on failure.
    qint64 openWithAccount()
    {
        if (!open())
            return 0;
        manager->setBridgeLink(&manager->personalBridge());
        return manager->saveUserAccount(QStringLiteral("me"), kPhone).value(QStringLiteral("id")).toInteger();
    }
    PersonalBridge &bridgeSide() { return manager->personalBridge(); }

    void feed(const QJsonObject &event)
    {
        manager->handleBridgeLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
    }
    void feed(const QString &event, qint64 accountId, QJsonObject keys = {})
    {
        keys.insert(QStringLiteral("event"), event);
        keys.insert(QStringLiteral("accountId"), accountId);
        feed(keys);
    }

    QStringList logLines() const
    {
        QFile file(manager->personalBridge().log().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The details of the lines with this tag, "accountId=<id> <detail>" each.
    QStringList logged(const QString &tag) const
    {
        QStringList out;
        const QString marker = QStringLiteral(" [%1] ").arg(tag);
        for (const QString &line : logLines()) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                out << line.mid(at + marker.size());
        }
        return out;
    }
    QVariant column(qint64 id, const QString &name) const
    {
        return value(QStringLiteral("SELECT %1 FROM communication_accounts WHERE id=%2").arg(name).arg(id));
    }
};
