/*
 * Words the lines an import could not read as Persian sentences, and lists them as JSON for its
 * answer; both forms come from the same list, in its order.
 */
#include "delimitedrows.h"

#include "base/jalali.h"

#include <QJsonObject>

namespace DelimitedRows {

namespace {

QString persianNumber(qsizetype value)
{
    return Jalali::persianDigits(QString::number(value));
}

} // namespace

QString strayQuoteReason()
{
    return QStringLiteral("سطر خوانده نشد: علامت نقل\u200cقولی در میان یک فیلد آمده و تا پایان سطر بسته نشده است.");
}

QString openQuoteSentence(int line)
{
    return QStringLiteral("نقل\u200cقول بازشده در سطر %1 بسته نشده است.").arg(persianNumber(line));
}

QString summary(const QList<RejectedLine> &lines, int shown)
{
    if (lines.isEmpty())
        return {};
    QStringList named;
    // Both values go into one arg call, so a reason that itself holds "%1" stays as written.
    for (qsizetype i = 0; i < lines.size() && i < shown; ++i)
        named.append(QStringLiteral("سطر %1: %2").arg(persianNumber(lines.at(i).line), lines.at(i).reason));
    QString text = named.join(QLatin1Char(' '));
    // With 7 lines and shown at 5, five are named and the tail counts the other 2.
    if (lines.size() > shown)
        text += QStringLiteral(" و %1 سطر دیگر.").arg(persianNumber(lines.size() - shown));
    return text;
}

QString withSummary(const QString &text, const QList<RejectedLine> &lines)
{
    return lines.isEmpty() ? text : text + QLatin1Char(' ') + summary(lines);
}

QJsonArray toJson(const QList<RejectedLine> &lines, int cap)
{
    QJsonArray out;
    for (qsizetype i = 0; i < lines.size() && i < cap; ++i)
        out.append(
            QJsonObject{{QStringLiteral("line"), lines.at(i).line}, {QStringLiteral("reason"), lines.at(i).reason}});
    return out;
}

void insertInto(QJsonObject &answer, const QList<RejectedLine> &lines)
{
    if (lines.isEmpty())
        return;
    // The array stops at 100 entries by default, but the summary counts the whole list: 250 lines
    // give 100 entries and a tail of 245.
    answer.insert(QStringLiteral("rejected_lines"), toJson(lines));
    answer.insert(QStringLiteral("rejected_summary"), summary(lines));
}

} // namespace DelimitedRows
