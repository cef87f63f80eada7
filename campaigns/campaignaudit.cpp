#include "campaignaudit.h"

#include "campaigncontext.h"
#include "database/botsupport.h"
#include "keptstep.h"

#include <QDebug>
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

bool statusKey(QStringView key)
{
    // The last word of the key: "code", "status_code", "http_status", "error_code", "HTTP".
    qsizetype start = key.size();
    while (start > 0 && asciiAlphanumeric(key.at(start - 1)))
        --start;
    const QStringView word = key.sliced(start);
    for (const char *name : {"status", "code", "statuscode", "httpstatus", "errorcode", "http"}) {
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the 429 at `at` is the whole value of a key ("queue_id=429", "\"contact\":429"), and the
// key when it is.
bool keyValue(QStringView text, qsizetype at, QStringView *key)
{
    qsizetype i = at;
    if (i > 0 && text.at(i - 1) == u'"')
        --i;
    while (i > 0 && text.at(i - 1) == u' ')
        --i;
    if (i == 0)
        return false;
    const QChar mark = text.at(i - 1);
    --i;
    // A colon sets a key apart only after a quoted name: "http 429: ..." and "Error: 429" are texts.
    if (mark == u':') {
        if (i == 0 || text.at(i - 1) != u'"')
            return false;
        --i;
    } else if (mark != u'=') {
        return false;
    }
    while (i > 0 && text.at(i - 1) == u' ')
        --i;
    const qsizetype end = i;
    while (i > 0) {
        const QChar c = text.at(i - 1);
        if (!c.isLetterOrNumber() && c != u'_' && c != u'.' && c != u'-')
            break;
        --i;
    }
    *key = text.sliced(i, end - i);
    return !key->isEmpty();
}

} // namespace

bool holdsStatus429(QStringView text)
{
    // A detail of digits alone is a row or message id.
    const QStringView trimmed = text.trimmed();
    if (std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    for (qsizetype at = text.indexOf(QLatin1String("429")); at >= 0; at = text.indexOf(QLatin1String("429"), at + 1)) {
        // Three digits of a longer number or word: "attempt_id=1429", a port, a UUID.
        if ((at > 0 && asciiAlphanumeric(text.at(at - 1))) ||
            (at + 3 < text.size() && asciiAlphanumeric(text.at(at + 3))))
            continue;
        QStringView key;
        if (!keyValue(text, at, &key) || statusKey(key))
            return true;
    }
    return false;
}

bool isRateLimitEvent(const QString &action, const QString &detail)
{
    // Texts of ASCII alone (nearly every audit row) are looked at without upper-cased copies;
    // the upper case of other texts can hold letters that their own text has not.
    if (asciiOnly(action) && asciiOnly(detail)) {
        const QByteArray upperAction = action.toLatin1().toUpper();
        const QByteArray upperDetail = detail.toLatin1().toUpper();
        return upperAction.contains("RATE") || upperAction.contains("FLOOD") || holdsStatus429(detail) ||
               upperDetail.contains("FLOOD") || upperDetail.contains("RATE");
    }
    const QString upperAction = action.toUpper();
    const QString upperDetail = detail.toUpper();
    return upperAction.contains(QLatin1String("RATE")) || upperAction.contains(QLatin1String("FLOOD")) ||
           holdsStatus429(detail) || upperDetail.contains(QLatin1String("FLOOD")) ||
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
