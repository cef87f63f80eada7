#include "campaignaudit.h"

#include "campaigncontext.h"
#include "database/botsupport.h"
#include "keptstep.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>

namespace CampaignAudit {

namespace {

bool asciiOnly(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool asciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// "429" with no letter or digit on either side.
bool standaloneStatus429(const QString &text)
{
    for (qsizetype at = text.indexOf(QLatin1String("429")); at >= 0; at = text.indexOf(QLatin1String("429"), at + 1)) {
        if ((at == 0 || !asciiAlphanumeric(text.at(at - 1))) &&
            (at + 3 >= text.size() || !asciiAlphanumeric(text.at(at + 3))))
            return true;
    }
    return false;
}

} // namespace

bool isRateLimitEvent(const QString &action, const QString &detail)
{
    // The status code on its own, not three digits of a row id or a request id ("attempt_id=1429"
    // or a UUID): those would count as rate limits and pause a long run for nothing.
    // Texts of ASCII alone (nearly every audit row) are looked at without upper-cased copies or
    // the pattern; the upper case of other texts can hold letters that their own text has not.
    if (asciiOnly(action) && asciiOnly(detail)) {
        const QByteArray upperAction = action.toLatin1().toUpper();
        const QByteArray upperDetail = detail.toLatin1().toUpper();
        return upperAction.contains("RATE") || upperAction.contains("FLOOD") || standaloneStatus429(detail) ||
               upperDetail.contains("FLOOD") || upperDetail.contains("RATE");
    }
    static const QRegularExpression status429(QStringLiteral("(?<![0-9A-Za-z])429(?![0-9A-Za-z])"));
    const QString upperAction = action.toUpper();
    const QString upperDetail = detail.toUpper();
    return upperAction.contains(QLatin1String("RATE")) || upperAction.contains(QLatin1String("FLOOD")) ||
           status429.match(detail).hasMatch() || upperDetail.contains(QLatin1String("FLOOD")) ||
           upperDetail.contains(QLatin1String("RATE")) || detail.contains(QStringLiteral("محدود"));
}

bool write(const CampaignContext &context, qint64 campaignId, qint64 contactId, const QString &action,
           const QString &detail, QString *error)
{
    KeptStep insert(
        context,
        QStringLiteral("INSERT INTO campaign_audit(campaign_id,contact_id,action,detail,created_at,rate_limit_event) "
                       "VALUES(?,?,?,?,?,?)"),
        {campaignId, contactId, action, detail, context.now(), isRateLimitEvent(action, detail) ? 1 : 0});
    const bool ok = insert.run();
    const QString failure = insert.errorText();
    if (!ok)
        qWarning().noquote() << QStringLiteral(
                                    "[CampaignAudit] insert failed action=%1 campaign=%2 contact=%3 error=%4")
                                    .arg(action)
                                    .arg(campaignId)
                                    .arg(contactId)
                                    .arg(failure);
    if (!ok && error)
        *error = failure;
    return ok;
}

} // namespace CampaignAudit
