#include "campaignphone.h"

#include <QChar>
#include <QList>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>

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
    return normalizeCampaignPhone(QStringView(phone));
}

QString normalizeCampaignPhone(QStringView phone)
{
    // Called once a line of an imported file: the digits are gathered in place and the form is
    // built with one allocation.
    const QStringView trimmed = phone.trimmed();
    QVarLengthArray<char16_t, 32> digits;
    const qsizetype size = trimmed.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = trimmed[i].unicode();
        if (unit < 0x80) {
            if (unit >= u'0' && unit <= u'9')
                digits.append(unit);
            continue;
        }
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(trimmed[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(unit, trimmed[i + 1].unicode());
            ++i;
        }
        const int value = QChar::digitValue(code);
        if (value >= 0 && value <= 9)
            digits.append(char16_t(u'0' + value));
    }
    QStringView number(digits.constData(), digits.size());
    if (number.startsWith(u"00"))
        number = number.sliced(2);
    if (number.isEmpty())
        return {};
    auto withPrefix = [](QStringView prefix, QStringView rest) {
        QString out(prefix.size() + rest.size(), Qt::Uninitialized);
        QChar *at = out.data();
        std::copy(prefix.begin(), prefix.end(), at);
        std::copy(rest.begin(), rest.end(), at + prefix.size());
        return out;
    };
    if (trimmed.startsWith(u'+') || trimmed.startsWith(u"00") || number.startsWith(u"98"))
        return withPrefix(u"+", number);
    if (number.startsWith(u'0'))
        return withPrefix(u"+98", number.sliced(1));
    if (number.startsWith(u'9') && number.size() >= 10)
        return withPrefix(u"+98", number);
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
