/*
 * Turns schedule texts into UTC instants and works out when a repeating series next falls. Dates
 * are counted on the local calendar from the anchor, and each candidate date is joined with the
 * anchor's time of day, corrected for clock changes, and kept only if it lies after the given
 * instant. Nothing is stored between calls, and an invalid QDateTime stands for "refused" or
 * "none".
 */
#include "campaigncalendar.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace {

// The local date-time of a wall time read with the offset that was in force earlier that day:
// a skipped wall time lands past the gap, and a wall time shown twice is its first showing.
QDateTime localWallTime(const QDate &date, const QTime &time)
{
    QDateTime before(date, QTime(0, 0), Qt::LocalTime);
    // Midnight itself can be the skipped hour; noon of the day before then supplies the offset.
    if (!before.isValid())
        before = QDateTime(date.addDays(-1), QTime(12, 0), Qt::LocalTime);
    const QDateTime direct(date, time, Qt::LocalTime);
    if (!before.isValid())
        return direct;
    // With +01:00 before a jump from 02:00 to 03:00, 02:30 becomes 01:30 UTC, which the local
    // clock shows as 03:30.
    const QDateTime early = QDateTime(date, time, Qt::UTC).addSecs(-before.offsetFromUtc()).toLocalTime();
    if (!direct.isValid())
        return early;
    const bool sameWall = early.date() == date && early.time() == time;
    // For an hour shown twice both readings have the same wall time, and the earlier instant wins.
    return sameWall && early < direct ? early : direct;
}

} // namespace

namespace CampaignCalendar {

QDateTime acceptStart(const QString &text, qint64 nowMs, bool zoneCaseSensitive)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression zoneExact(QStringLiteral("(?:Z|[+-][0-9]{2}:[0-9]{2})$"));
    static const QRegularExpression zoneAnyCase(QStringLiteral("(?:Z|[+-][0-9]{2}:[0-9]{2})$"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (!(zoneCaseSensitive ? zoneExact : zoneAnyCase).match(trimmed).hasMatch())
        return {};
    // Qt reads the zone letter only in upper case.
    QString readable = trimmed;
    if (readable.endsWith(QLatin1Char('z')))
        readable.back() = QLatin1Char('Z');
    QDateTime instant = QDateTime::fromString(readable, Qt::ISODateWithMs);
    if (!instant.isValid())
        instant = QDateTime::fromString(readable, Qt::ISODate);
    if (!instant.isValid())
        return {};
    instant = instant.toUTC();
    // The limit itself is refused: a start exactly 30,000 ms ahead is invalid.
    if (instant.toMSecsSinceEpoch() <= nowMs + 30'000)
        return {};
    return instant;
}

// More lenient than acceptStart: no zone is demanded and a past instant is accepted.
QDateTime readEnd(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QDateTime instant = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!instant.isValid())
        instant = QDateTime::fromString(trimmed, Qt::ISODate);
    return instant.isValid() ? instant.toUTC() : QDateTime();
}

QString storedForm(const QDateTime &instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

int campaignWeekday(const QDate &date)
{
    // Qt counts Monday as 1, so Saturday (6) gives 7 % 7 + 1 = 1 and Friday (5) gives 7.
    return (date.dayOfWeek() + 1) % 7 + 1;
}

QDateTime nextRecurrenceDate(const QDateTime &after, const QString &type, int interval, const QString &days,
                             const QDateTime &anchor)
{
    if (!after.isValid() || !anchor.isValid())
        return {};
    const QString kind = type.trimmed().toLower();
    // The lower bound also keeps the divisions by step below from dividing by zero.
    const int step = qBound(1, interval, 365);
    const QDateTime afterLocal = after.toLocalTime();
    const QDateTime anchorLocal = anchor.toLocalTime();
    const QDate anchorDate = anchorLocal.date();
    const QTime anchorTime = anchorLocal.time();
    const auto candidate = [&](const QDate &date) -> QDateTime {
        if (!date.isValid())
            return {};
        const QDateTime local = localWallTime(date, anchorTime);
        if (!local.isValid() || local <= after)
            return {};
        return local.toUTC();
    };

    if (kind == QLatin1String("daily")) {
        // With step 3, an anchor on the 1st and after on the 8th, 7 / 3 = 2 gives the 7th, which
        // is past, so the next try finds the 10th. If after precedes the anchor, counting starts
        // at the anchor.
        const qint64 k = anchorDate.daysTo(afterLocal.date()) / step;
        const qint64 start = qMax<qint64>(0, k) * step;
        for (int i = 0; i < 3; ++i) {
            const QDateTime found = candidate(anchorDate.addDays(start + qint64(i) * step));
            if (found.isValid())
                return found;
        }
        return {};
    }
    if (kind == QLatin1String("monthly")) {
        const int months =
            (afterLocal.date().year() - anchorDate.year()) * 12 + (afterLocal.date().month() - anchorDate.month());
        // Five months on with step 2 gives v = 2, so month 4 is tried first and then month 6.
        const int v = qMax(0, months / step);
        for (int i = 0; i < 3; ++i) {
            // Always from the anchor, so a short month never shortens the months after it.
            const QDateTime found = candidate(anchorDate.addMonths(step * (v + i)));
            if (found.isValid())
                return found;
        }
        return {};
    }
    if (kind == QLatin1String("weekly")) {
        std::array<bool, 8> marked{};
        bool any = false;
        for (const QString &piece : days.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int day = piece.trimmed().toInt(&ok, 10);
            if (ok && day >= 1 && day <= 7) {
                marked[size_t(day)] = true;
                any = true;
            }
        }
        if (!any)
            return {};
        // The Saturday that opens the anchor's week, so that weeks are counted whole.
        const QDate origin = anchorDate.addDays(-(campaignWeekday(anchorDate) - 1));
        QDate date = qMax(anchorDate, afterLocal.date());
        // Covers the skipped weeks plus two more; step 2 looks at 28 days.
        const int walk = step * 7 + 14;
        for (int i = 0; i < walk; ++i, date = date.addDays(1)) {
            if (!date.isValid())
                return {};
            const qint64 offset = origin.daysTo(date);
            // With step 2, offsets 0 to 6 count, 7 to 13 are skipped and 14 to 20 count again.
            if (offset < 0 || (offset / 7) % step != 0 || !marked[size_t(campaignWeekday(date))])
                continue;
            const QDateTime found = candidate(date);
            if (found.isValid())
                return found;
        }
        return {};
    }
    return {};
}

} // namespace CampaignCalendar
