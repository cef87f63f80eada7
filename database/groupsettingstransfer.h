#pragma once

#include "database/databasecontext.h"

#include <QJsonObject>
#include <QString>

namespace Db {

class Groups;

// The group-settings backup: a JSON object with a group's core settings and its locks, to be
// applied to the same or another group later.
class GroupSettingsTransfer : public Part
{
public:
    explicit GroupSettingsTransfer(Context &context, Groups &groups) : Part(context), m_groups(groups) {}

    QJsonObject exportGroupSettings(const QString &chatId);
    bool importGroupSettings(const QString &chatId, const QJsonObject &settings);

private:
    Groups &m_groups;
};

} // namespace Db
