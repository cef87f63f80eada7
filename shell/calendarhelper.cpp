/*
 * Converts in two directions around the Jalali functions. An instant becomes a local QDateTime,
 * then a list of numbers, then text; a Jalali date is range-checked, turned into a Gregorian one
 * and joined with a time to give Unix seconds. Bad input raises no error but comes back as an
 * empty list, 0 or "-", so callers must check for these. The clipboard functions are independent
 * of this and need a running GUI application.
 */
#include "calendarhelper.h"

#include "base/clock.h"
#include "base/jalali.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTimeZone>

namespace {

const char16_t *const kMonthNames[12] = {u"فروردین", u"اردیبهشت", u"خرداد", u"تیر", u"مرداد", u"شهریور",
                                         u"مهر",     u"آبان",     u"آذر",   u"دی",  u"بهمن",  u"اسفند"};

// Takes the date and time as they stand without any zone conversion, so the caller must pass local
// time.
QVariantList jalaliPartsOf(const QDateTime &local)
{
    const QDate date = local.date();
    int jy = 0, jm = 0, jd = 0;
    Jalali::fromGregorian(date.year(), date.month(), date.day(), &jy, &jm, &jd);
    const QTime time = local.time();
    return {jy, jm, jd, time.hour(), time.minute(), time.second()};
}

} // namespace

QVariantList CalendarHelper::toJalaliParts(qint64 unixTimestamp) const
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(unixTimestamp, Qt::LocalTime);
    if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999)
        return {};
    return jalaliPartsOf(local);
}

QVariantList CalendarHelper::todayJalaliParts() const
{
    QVariantList parts = jalaliPartsOf(Clock::system()->nowLocal());
    // Appended as the seventh element with Western digits: 1403, 1 and 5 give "1403/01/05". The
    // padding keeps such texts sortable.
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
    // The month is tested before daysInJalaliMonth() is asked, because that answers 30 for a month
    // out of range. Day 31 passes only in months 1 to 6, and day 30 of month 12 only in a leap
    // year.
    if (jy < 1 || jy > 9999 || jm < 1 || jm > 12 || jd < 1 || jd > daysInJalaliMonth(jy, jm))
        return {};
    int gy = 0, gm = 0, gd = 0;
    jalaliToGregorianCore(jy, jm, jd, &gy, &gm, &gd);
    return {gy, gm, gd};
}

qint64 CalendarHelper::toUnixTimestamp(int jy, int jm, int jd, int hour, int minute) const
{
    if (jy < 1 || jy > 9999 || jm < 1 || jm > 12 || jd < 1 || jd > daysInJalaliMonth(jy, jm) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59)
        return 0;
    int gy = 0, gm = 0, gd = 0;
    jalaliToGregorianCore(jy, jm, jd, &gy, &gm, &gd);
    if (!QDate::isValid(gy, gm, gd))
        return 0;
    // Date and time are each valid by now, but whether together they name an instant depends on
    // the local zone, so the combined value is checked too.
    const QDateTime local(QDate(gy, gm, gd), QTime(hour, minute, 0, 0), Qt::LocalTime);
    if (!local.isValid()) {
        qWarning().nospace() << "[Calendar] Invalid date: jalali " << jy << "/" << jm << "/" << jd << " → gregorian "
                             << gy << "/" << gm << "/" << gd;
        return 0;
    }
    return local.toSecsSinceEpoch();
}

int CalendarHelper::daysInJalaliMonth(int jy, int jm) const
{
    if (jm < 1 || jm > 12)
        return 30;
    if (jm <= 6)
        return 31;
    if (jm <= 11)
        return 30;
    // Six months of 31 and five of 30 make 336 days; 29 more give 365, and 30 give the 366 of a
    // leap year.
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
    // Zero is what toUnixTimestamp() returns for a refused date, so it shows as a dash and not as
    // a day in 1970.
    if (unixTimestamp <= 0)
        return QStringLiteral("-");
    const QVariantList parts = toJalaliParts(unixTimestamp);
    if (parts.size() < 5)
        return QStringLiteral("-");
    const auto two = [&](int i) { return QStringLiteral("%1").arg(parts.at(i).toInt(), 2, 10, QLatin1Char('0')); };
    // The year fills %1 first, then the four padded texts fill the rest in one pass. Digits are
    // changed last, over the whole text.
    return toPersianDigits(
        QStringLiteral("%1/%2/%3 %4:%5").arg(parts.at(0).toInt()).arg(two(1), two(2), two(3), two(4)));
}

bool ClipboardHelper::setText(const QString &text) const
{
    if (text.isEmpty())
        return false;
    // The cast fails both without an application object and with a console-only one; neither has a
    // clipboard to use.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    // QClipboard::setText() returns nothing, so reading the text back is how success is known.
    return clipboard->text(QClipboard::Clipboard) == text;
}

QString ClipboardHelper::text() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}
