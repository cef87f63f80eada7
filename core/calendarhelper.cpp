/*
 * Converts dates between the Gregorian and Jalali calendars by turning each into a count of days
 * and splitting that count into the other calendar's cycles, years and months. The two core
 * functions do the arithmetic without checking their input; the methods around them check ranges
 * and answer bad input with an empty list, 0 or a dash. Times are read and built in the local time
 * zone. A small clipboard helper stands at the end.
 */
#include "calendarhelper.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTimeZone>

namespace {

const char16_t *const kMonthNames[12] = {u"فروردین", u"اردیبهشت", u"خرداد", u"تیر",
                                         u"مرداد",   u"شهریور",   u"مهر",   u"آبان",
                                         u"آذر",     u"دی",       u"بهمن",  u"اسفند"};

// Returns year, month, day, hour, minute and second in that order; formatJalali and
// todayJalaliParts pick entries by position.
QVariantList jalaliPartsOf(const QDateTime &local)
{
    const QDate date = local.date();
    int jy = 0, jm = 0, jd = 0;
    CalendarHelper::gregorianToJalaliCore(date.year(), date.month(), date.day(), &jy, &jm, &jd);
    const QTime time = local.time();
    return {jy, jm, jd, time.hour(), time.minute(), time.second()};
}

} // namespace

// Eight years in each cycle of 33 are leap. For example, 1403 % 33 is 17, a leap year, while 1404
// gives 18 and is not.
bool CalendarHelper::isJalaliLeapYear(int jy)
{
    switch (jy % 33) {
    case 1: case 5: case 9: case 13: case 17: case 22: case 26: case 30:
        return true;
    default:
        return false;
    }
}

// The month must be 1 to 12, since it indexes monthStart unchecked. 2024/3/20 gives 1094997 days:
// 90 cycles of 33 years lead to 1375 with 10227 days left, which are seven blocks of four years,
// so the result is 1403/1/1.
void CalendarHelper::gregorianToJalaliCore(int gy, int gm, int gd, int *jy, int *jm, int *jd)
{
    static const int monthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The current year's own leap day counts only from March on.
    const int gy2 = gm > 2 ? gy + 1 : gy;
    long long days = 355666LL + 365LL * gy + (gy2 + 3) / 4 - (gy2 + 99) / 100 + (gy2 + 399) / 400
                     + gd + monthStart[gm - 1];
    // 12053 days are 33 years of 365 days plus 8 leap days.
    long long y = -1595 + 33 * (days / 12053);
    days %= 12053;
    y += 4 * (days / 1461);
    days %= 1461;
    // The first year of a four-year block has 366 days, numbered 0 to 365; the subtraction takes
    // out its extra day before dividing by 365.
    if (days > 365) {
        y += (days - 1) / 365;
        days = (days - 1) % 365;
    }
    *jy = int(y);
    // The first six months have 31 days each, 186 together; the later ones are counted in steps of
    // 30.
    if (days < 186) {
        *jm = int(1 + days / 31);
        *jd = int(1 + days % 31);
    } else {
        *jm = int(7 + (days - 186) / 30);
        *jd = int(1 + (days - 186) % 30);
    }
}

void CalendarHelper::jalaliToGregorianCore(int jy, int jm, int jd, int *gy, int *gm, int *gd)
{
    const long long y = jy + 1595LL;
    // The two month constants differ by 7 to join the 31-day and 30-day halves: month 6 adds 186
    // and month 7 adds 210 + 7 = 217, which is 31 more.
    long long days = 365 * y + 8 * (y / 33) + ((y % 33) + 3) / 4 + jd
                     + (jm <= 6 ? 31LL * jm - 355699 : 30LL * jm - 355692);
    long long year = 400 * (days / 146097);
    days %= 146097;
    // The first century of a 400-year span has one day more than the others. The later ones begin
    // with a common year, so from day 365 a day is added to make them fit the four-year blocks
    // below.
    if (days > 36524) {
        days -= 1;
        year += 100 * (days / 36524);
        days %= 36524;
        if (days >= 365)
            days += 1;
    }
    year += 4 * (days / 1461);
    days %= 1461;
    if (days > 365) {
        year += (days - 1) / 365;
        days = (days - 1) % 365;
    }
    long long day = days + 1;
    // February's length is decided from this conversion's own year every time.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int lengths[13] = {0, 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Month 0 has length 0, so the first pass only moves on to January. For 1403/1/1 the day of
    // the year is 80: minus 31 and 29 leaves March 20.
    while (month < 13 && day > lengths[month]) {
        day -= lengths[month];
        ++month;
    }
    *gy = int(year);
    *gm = month;
    *gd = int(day);
}

QVariantList CalendarHelper::toJalaliParts(qint64 unixTimestamp) const
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(unixTimestamp, Qt::LocalTime);
    if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999)
        return {};
    return jalaliPartsOf(local);
}

// Adds a seventh entry to the usual six, the date as zero-padded text with Latin digits, such as
// 1403/01/05.
QVariantList CalendarHelper::todayJalaliParts() const
{
    QVariantList parts = jalaliPartsOf(QDateTime::currentDateTime());
    parts << QStringLiteral("%1/%2/%3")
                 .arg(parts.at(0).toInt())
                 .arg(parts.at(1).toInt(), 2, 10, QLatin1Char('0'))
                 .arg(parts.at(2).toInt(), 2, 10, QLatin1Char('0'));
    return parts;
}

QVariantList CalendarHelper::gregorianToJalaliParts(int gy, int gm, int gd) const
{
    if (gy < 1 || gy > 9999 || !QDate::isValid(gy, gm, gd))
        return {};
    int jy = 0, jm = 0, jd = 0;
    gregorianToJalaliCore(gy, gm, gd, &jy, &jm, &jd);
    return {jy, jm, jd};
}

QVariantList CalendarHelper::jalaliToGregorian(int jy, int jm, int jd) const
{
    if (jy < 1 || jy > 9999 || jm < 1 || jm > 12 || jd < 1 || jd > daysInJalaliMonth(jy, jm))
        return {};
    int gy = 0, gm = 0, gd = 0;
    jalaliToGregorianCore(jy, jm, jd, &gy, &gm, &gd);
    return {gy, gm, gd};
}

// 0 stands for a rejected date or time, and formatJalali shows it as a dash. Seconds are always
// zero.
qint64 CalendarHelper::toUnixTimestamp(int jy, int jm, int jd, int hour, int minute) const
{
    if (jy < 1 || jy > 9999 || jm < 1 || jm > 12 || jd < 1 || jd > daysInJalaliMonth(jy, jm)
        || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return 0;
    int gy = 0, gm = 0, gd = 0;
    jalaliToGregorianCore(jy, jm, jd, &gy, &gm, &gd);
    if (!QDate::isValid(gy, gm, gd))
        return 0;
    const QDateTime local(QDate(gy, gm, gd), QTime(hour, minute, 0, 0), Qt::LocalTime);
    if (!local.isValid()) {
        qWarning().nospace() << "[Calendar] Invalid date: jalali " << jy << "/" << jm << "/" << jd
                             << " → gregorian " << gy << "/" << gm << "/" << gd;
        return 0;
    }
    return local.toSecsSinceEpoch();
}

// A month out of range gives 30 rather than an error, so callers check the month first.
int CalendarHelper::daysInJalaliMonth(int jy, int jm) const
{
    if (jm < 1 || jm > 12)
        return 30;
    if (jm <= 6)
        return 31;
    if (jm <= 11)
        return 30;
    return isJalaliLeapYear(jy) ? 30 : 29;
}

QString CalendarHelper::monthName(int jm) const
{
    if (jm < 1 || jm > 12)
        return {};
    return QString::fromUtf16(kMonthNames[jm - 1]);
}

QString CalendarHelper::formatJalali(qint64 unixTimestamp) const
{
    // Zero and negative times count as no date, which includes moments before 1970.
    if (unixTimestamp <= 0)
        return QStringLiteral("-");
    const QVariantList parts = toJalaliParts(unixTimestamp);
    if (parts.size() < 5)
        return QStringLiteral("-");
    const auto two = [&](int i) { return QStringLiteral("%1").arg(parts.at(i).toInt(), 2, 10, QLatin1Char('0')); };
    return toPersianDigits(QStringLiteral("%1/%2/%3 %4:%5")
                               .arg(parts.at(0).toInt())
                               .arg(two(1), two(2), two(3), two(4)));
}

// Maps both Latin and Arabic-Indic digits to the Persian ones by their distance from zero, so '5'
// becomes U+06F5. Other characters stay as they are.
QString CalendarHelper::toPersianDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            c = QChar(char16_t(0x06F0 + (u - u'0')));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(char16_t(0x06F0 + (u - 0x0660)));
    }
    return out;
}

bool ClipboardHelper::setText(const QString &text) const
{
    if (text.isEmpty())
        return false;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    // Reading the text back makes true mean that the clipboard really holds it.
    return clipboard->text(QClipboard::Clipboard) == text;
}
