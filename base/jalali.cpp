/*
 * Converts dates between the two calendars by way of a day count, and rewrites digits. Each
 * conversion turns its date into days, then takes off whole cycles, four-year groups and years
 * until a month and day remain.
 */
#include "jalali.h"

namespace Jalali {

bool isLeapYear(int jy)
{
    // 1403 % 33 is 17, a leap year; 1404 gives 18, a common one.
    switch (jy % 33) {
    case 1:
    case 5:
    case 9:
    case 13:
    case 17:
    case 22:
    case 26:
    case 30:
        return true;
    default:
        return false;
    }
}

void fromGregorian(int gy, int gm, int gd, int *jy, int *jm, int *jd)
{
    static const int monthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The leap day of gy itself counts only from March on.
    const int gy2 = gm > 2 ? gy + 1 : gy;
    long long days =
        355666LL + 365LL * gy + (gy2 + 3) / 4 - (gy2 + 99) / 100 + (gy2 + 399) / 400 + gd + monthStart[gm - 1];
    // 12053 days are 33 years with eight leap days: 2024-03-20 leaves 10227 after 90 cycles, which
    // is seven groups of 1461 and so 1403-01-01.
    long long y = -1595 + 33 * (days / 12053);
    days %= 12053;
    y += 4 * (days / 1461);
    days %= 1461;
    // The first year of a group is the leap one, with days 0 to 365; the subtraction takes off its
    // extra day.
    if (days > 365) {
        y += (days - 1) / 365;
        days = (days - 1) % 365;
    }
    *jy = int(y);
    if (days < 186) {
        *jm = int(1 + days / 31);
        *jd = int(1 + days % 31);
    } else {
        *jm = int(7 + (days - 186) / 30);
        *jd = int(1 + (days - 186) % 30);
    }
}

void toGregorian(int jy, int jm, int jd, int *gy, int *gm, int *gd)
{
    const long long y = jy + 1595LL;
    // The two month offsets differ by 7, so both formulas agree at month 7, where the 30-day
    // months begin.
    long long days =
        365 * y + 8 * (y / 33) + ((y % 33) + 3) / 4 + jd + (jm <= 6 ? 31LL * jm - 355699 : 30LL * jm - 355692);
    long long year = 400 * (days / 146097);
    days %= 146097;
    if (days > 36524) {
        days -= 1;
        year += 100 * (days / 36524);
        days %= 36524;
        // Later centuries open with a common year; the added day stands in for the leap day that
        // the four-year groups expect there.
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
    // The zero length of entry 0 moves the loop on to January, as day is at least 1.
    int month = 0;
    while (month < 13 && day > lengths[month]) {
        day -= lengths[month];
        ++month;
    }
    *gy = int(year);
    *gm = month;
    *gd = int(day);
}

QString persianDigits(const QString &text)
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

} // namespace Jalali
