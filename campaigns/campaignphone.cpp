#include "campaignphone.h"

#include <QChar>
#include <QList>
#include <QRegularExpression>

namespace CampaignPhone {

QString normalizePhoneLoose(const QString &phone)
{
    QString text;
    text.reserve(phone.size());
    for (const QChar c : phone) {
        const char16_t code = c.unicode();
        if (code == u' ' || code == u'\t' || code == u'\n' || code == u'\v' || code == u'\f' || code == u'\r' ||
            code == u'-' || code == u'(' || code == u')')
            continue;
        if (code >= 0x06F0 && code <= 0x06F9)
            text.append(QChar(u'0' + (code - 0x06F0)));
        else if (code >= 0x0660 && code <= 0x0669)
            text.append(QChar(u'0' + (code - 0x0660)));
        else
            text.append(c);
    }
    if (text.startsWith(QLatin1String("0098")))
        text = QLatin1Char('+') + text.mid(2);
    if (text.startsWith(QLatin1String("98")))
        text.prepend(QLatin1Char('+'));
    if (text.startsWith(QLatin1String("09")) && text.size() == 11)
        text = QStringLiteral("+98") + text.mid(1);
    if (text.startsWith(QLatin1Char('9')) && text.size() == 10)
        text.prepend(QStringLiteral("+98"));
    return text;
}

bool isStorablePhone(const QString &phone)
{
    static const QRegularExpression pattern(QStringLiteral("^\\+?[1-9][0-9]{7,14}$"));
    return pattern.match(phone).hasMatch();
}

QString normalizeCampaignPhone(const QString &phone)
{
    // Called for every contact an approval reads: one pass over the text, one allocation.
    const QStringView trimmed = QStringView(phone).trimmed();
    QString digits;
    digits.reserve(trimmed.size() + 3);
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        char32_t code = trimmed.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < trimmed.size() && trimmed.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(trimmed.at(i), trimmed.at(++i));
        const int value = code >= u'0' && code <= u'9' ? int(code - u'0') : QChar::digitValue(code);
        if (value >= 0 && value <= 9)
            digits.append(QChar(u'0' + value));
    }
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    if (digits.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1String("00")) ||
        digits.startsWith(QLatin1String("98")))
        return digits.prepend(QLatin1Char('+'));
    if (digits.startsWith(QLatin1Char('0')))
        return digits.replace(0, 1, QStringLiteral("+98"));
    if (digits.startsWith(QLatin1Char('9')) && digits.size() >= 10)
        return digits.prepend(QStringLiteral("+98"));
    return {};
}

QString phoneMatchKey(const QString &phone)
{
    const QString canonical = normalizeCampaignPhone(phone);
    if (canonical.isEmpty())
        return {};
    const QString digits = canonical.mid(1);
    return digits.size() >= 10 ? digits.right(10) : digits;
}

} // namespace CampaignPhone
