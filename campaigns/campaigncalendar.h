#pragma once

#include <QDateTime>
#include <QString>

// The date arithmetic of schedules and series, free of any database: which texts are accepted
// as a start or end instant, and when the next occurrence of a series falls. Instants are
// stored in UTC; a series repeats on the machine's local calendar, keeping the local time of
// day of its first occurrence.
namespace CampaignCalendar {

// A start instant typed by the operator: ISO-8601 with a zone designator ("Z" or "+hh:mm"),
// strictly later than nowMs plus 30 seconds; invalid otherwise. With zoneCaseSensitive only an
// upper-case "Z" counts as the UTC designator.
QDateTime acceptStart(const QString &text, qint64 nowMs, bool zoneCaseSensitive);

// An end instant: ISO-8601, read as local time when it carries no zone; invalid when unreadable.
QDateTime readEnd(const QString &text);

// The stored form: UTC, milliseconds, "Z".
QString storedForm(const QDateTime &instant);

// Campaign weekday of a date: 1 Saturday, 2 Sunday ... 7 Friday.
int campaignWeekday(const QDate &date);

// The first occurrence strictly after `after` of a daily, weekly or monthly series anchored at
// `anchor`, as a UTC instant; invalid when there is none. Days, weeks (starting on Saturday) and
// Gregorian months are counted on the local calendar from the anchor's local date, so every
// occurrence keeps the anchor's local time of day; a month without the anchor's day takes its
// last day. A local time that the clock skips at a daylight-saving change is taken as the
// moment the clock shows after the jump (02:30 of a skipped hour is 03:30); a time the clock
// shows twice is its first showing.
QDateTime nextRecurrenceDate(const QDateTime &after, const QString &type, int interval, const QString &days,
                             const QDateTime &anchor);

} // namespace CampaignCalendar
