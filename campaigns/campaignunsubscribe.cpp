/*
 * Decides from plain text whether an incoming message asks to stop campaign messages. isKeyword
 * looks the whole text up by exact match, so it must be given the result of normalize; reason puts
 * that same normalised text into the stored explanation. isGroupOrChannel works from the chat id
 * alone, and the functions share no changing state.
 */
#include "campaignunsubscribe.h"

#include <QSet>
#include <QStringList>

namespace CampaignUnsubscribe {

QString normalize(const QString &text)
{
    QString folded = text.normalized(QString::NormalizationForm_KC).toLower();
    for (QChar &c : folded) {
        if (c == QChar(0x200C) || c == QChar(0x200F) || c == QChar(0x200E))
            c = QLatin1Char(' ');
    }
    // The view points into folded, so the replacements above must be finished before it is taken.
    QStringView view = QStringView(folded).trimmed();
    // Stripping both ends lets "  Stop!! " become "stop"; punctuation inside the text stays and
    // prevents a match.
    const auto strippable = [](QChar c) { return c.isPunct() || c.isSpace(); };
    while (!view.isEmpty() && strippable(view.front()))
        view = view.mid(1);
    while (!view.isEmpty() && strippable(view.back()))
        view.chop(1);
    QString collapsed;
    collapsed.reserve(view.size());
    bool inSpace = false;
    for (const QChar c : view) {
        if (c.isSpace()) {
            inSpace = true;
            continue;
        }
        // A space is written only once another character follows, so a run of spaces gives one.
        if (inSpace)
            collapsed.append(QLatin1Char(' '));
        inSpace = false;
        collapsed.append(c);
    }
    return collapsed;
}

bool isKeyword(const QString &normalized)
{
    // Built once on first use and only read afterwards.
    static const QSet<QString> keywords{
        QStringLiteral("لغو"),           QStringLiteral("لغو دریافت"), QStringLiteral("لغو پیام"),
        QStringLiteral("توقف"),          QStringLiteral("عدم ارسال"),  QStringLiteral("دیگه پیام نده"),
        QStringLiteral("دیگر پیام نده"), QStringLiteral("انصراف"),     QStringLiteral("unsubscribe"),
        QStringLiteral("stop"),
    };
    return keywords.contains(normalized);
}

bool isGroupOrChannel(const QString &chatId)
{
    const QString id = chatId.trimmed();
    return id.startsWith(QLatin1String("g0")) || id.startsWith(QLatin1String("c0"));
}

QString reason(const QString &normalized, const QString &messageId)
{
    const QString id = messageId.isEmpty() ? QString() : QStringLiteral(" | message_id=") + messageId;
    return QStringLiteral("درخواست لغو دریافت از پیام ورودی: %1%2").arg(normalized, id);
}

} // namespace CampaignUnsubscribe
