#pragma once

#include "database/groupsettings.h"
#include "moderation/moderationcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

// The protections of a group against its members' messages: flood, forwards, links, night
// hours, suspicious bursts, repeated texts and the content locks, with the recent-message
// memory they count in. Each check takes `group`, the settings and locks the pipeline read
// once for the message, and answers whether the message goes on.
class BanRequests;

class MessageProtections : public ModerationPart
{
public:
    // bans: where a member over a limit is asked to be banned.
    MessageProtections(ModerationContext &context, BanRequests &bans) : ModerationPart(context), m_bans(bans) {}

    bool checkAntiFlood(const QJsonObject &message, const QString &chatId, const QString &userId,
                        const GroupSettings &group);
    bool checkAntiForward(const QJsonObject &message, const QString &chatId, const QString &userId,
                          const GroupSettings &group);
    bool checkAntiLink(const QJsonObject &message, const QString &chatId, const QString &userId,
                       const GroupSettings &group);
    bool checkNightMode(const QJsonObject &message, const QString &chatId, const QString &userId,
                        const GroupSettings &group);
    bool checkSuspicious(const QJsonObject &message, const QString &chatId, const QString &userId,
                         const GroupSettings &group);
    bool checkDuplicate(const QJsonObject &message, const QString &chatId, const QString &userId,
                        const GroupSettings &group);
    void enforceLocks(const QJsonObject &message, const QString &chatId, const QString &userId,
                      const GroupSettings &group);

    // "45 ثانیه" below a minute, otherwise whole minutes ("10 دقیقه").
    static QString muteDurationText(int seconds);
    // The link test of the link protection, on the lower-cased text.
    static bool containsLink(const QString &text);

private:
    struct FloodState
    {
        QList<qint64> timestamps;
        bool warned = false;
        qint64 warnedAt = 0;
    };
    struct RecentText
    {
        QString text;
        qint64 at = 0;
    };
    struct WarningTexts
    {
        QString reason, level, recordFailed, warning, warningLog, ban, banLog;
    };

    void deleteIfIdentified(const QString &chatId, const QJsonObject &message);
    // The local clock's hour at nowMs, kept for the rest of that hour.
    int localHour(qint64 nowMs);
    // The warning step of the forward and link protections: record the warning, delete the
    // message, and below the group's limit warn with count/limit, at it request a ban.
    void warnOrRequestBan(const QJsonObject &message, const QString &chatId, const QString &userId,
                          const GroupSettings &group, const WarningTexts &texts);

    BanRequests &m_bans;
    QHash<QString, FloodState> m_floodHistory;
    QHash<QString, QList<qint64>> m_suspiciousHistory;
    QHash<QString, QList<RecentText>> m_duplicateHistory;
    qint64 m_hourStartMs = 0;
    int m_hour = 0;
};
