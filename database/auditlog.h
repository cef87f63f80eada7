#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QString>

namespace Db {

// The audit log of moderation actions of a group.
class AuditLog : public Part
{
public:
    explicit AuditLog(Context &context) : Part(context) {}

    int addAuditLog(const QString &chatId, const QString &action, const QString &targetId, const QString &targetName,
                    const QString &details, const QString &source = QStringLiteral("app"));
    QJsonArray getAuditLogs(const QString &chatId, int limit = 200);
    bool clearAuditLogs(const QString &chatId);
};

} // namespace Db
