#include "tirsana/text/formatter.h"

#include <QRegularExpression>
#include <functional>

namespace tirsana::text {

QString stripTags(const QString &input)
{
    QString out;
    out.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype close = input.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0)
                i = close;
            continue;
        }
        if (c == QLatin1Char('>'))
            continue;
        out.append(c);
    }
    return out;
}

namespace {
using Replacer = std::function<QString(const QRegularExpressionMatch &)>;

QString replaceAll(const QString &input, const QRegularExpression &re, const Replacer &fn)
{
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(input).mid(last, m.capturedStart(0) - last);
        out += fn(m);
        last = m.capturedEnd(0);
    }
    out += QStringView(input).mid(last);
    return out;
}

QRegularExpression html(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

Replacer wrapWith(const QString &marker)
{
    return [marker](const QRegularExpressionMatch &m) { return marker + m.captured(1) + marker; };
}

QString codeBlock(const QRegularExpressionMatch &m)
{
    const QString inner = m.captured(1).trimmed();
    QString language;
    const qsizetype code = inner.indexOf(QLatin1String("<code"));
    if (code >= 0) {
        const qsizetype close = inner.indexOf(QLatin1Char('>'), code);
        if (close >= 0) {
            const QString tag = inner.mid(code, close - code);
            const qsizetype lang = tag.indexOf(QLatin1String("language-"));
            if (lang >= 0) {
                const QString rest = tag.mid(lang + 9);
                qsizetype stop = -1;
                for (qsizetype i = 0; i < rest.size() && stop < 0; ++i) {
                    const QChar c = rest.at(i);
                    if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(' '))
                        stop = i;
                }
                if (stop > 0)
                    language = rest.left(stop);
            }
        }
    }
    return QStringLiteral("\n```") + language + QLatin1Char('\n') + stripTags(inner) + QStringLiteral("\n```\n");
}

QString quoteBlock(const QRegularExpressionMatch &m)
{
    QStringList lines = m.captured(1).trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QStringLiteral("> "));
    return lines.join(QLatin1Char('\n'));
}

struct Rule
{
    QRegularExpression re;
    Replacer fn;
};

const QList<Rule> &rules()
{
    static const QList<Rule> list = {
        {html("<pre[^>]*>(.*?)</\\s*pre>"), codeBlock},
        {html("<b[^>]*>(.*?)</\\s*b>"), wrapWith(QStringLiteral("**"))},
        {html("<strong[^>]*>(.*?)</\\s*strong>"), wrapWith(QStringLiteral("**"))},
        {html("<i[^>]*>(.*?)</\\s*i>"), wrapWith(QStringLiteral("__"))},
        {html("<em[^>]*>(.*?)</\\s*em>"), wrapWith(QStringLiteral("__"))},
        {html("<u[^>]*>(.*?)</\\s*u>"), wrapWith(QStringLiteral("--"))},
        {html("<s[^>]*>(.*?)</\\s*s>"), wrapWith(QStringLiteral("~~"))},
        {html("<del[^>]*>(.*?)</\\s*del>"), wrapWith(QStringLiteral("~~"))},
        {html("<strike[^>]*>(.*?)</\\s*strike>"), wrapWith(QStringLiteral("~~"))},
        {html("<code[^>]*>(.*?)</\\s*code>"), wrapWith(QStringLiteral("`"))},
        {html("<a[^>]*href=[\"']([^\"']+)[\"'][^>]*>(.*?)</\\s*a>"),
         [](const QRegularExpressionMatch &m) {
             return QLatin1Char('[') + m.captured(2) + QStringLiteral("](") + m.captured(1) + QLatin1Char(')');
         }},
        {html("<blockquote[^>]*>(.*?)</\\s*blockquote>"), quoteBlock},
        {html("<br\\s*/?>"), [](const QRegularExpressionMatch &) { return QStringLiteral("\n"); }},
        {html("<p[^>]*>"), [](const QRegularExpressionMatch &) { return QString(); }},
        {html("</\\s*p>"), [](const QRegularExpressionMatch &) { return QStringLiteral("\n\n"); }},
    };
    return list;
}
} // namespace

QString toMarkdownHtml(const QString &input)
{
    QString text = input;
    for (const Rule &rule : rules())
        text = replaceAll(text, rule.re, rule.fn);
    return text.trimmed();
}

} // namespace tirsana::text
