#pragma once

// Jalali dates are converted and shown with Persian digits.

#include "base/jalali.h"

#include <QObject>
#include <QVariantList>

// Jalali (Persian solar) dates: conversions with the Gregorian calendar and with Unix time in
// the local time zone, month names and display texts with Persian digits. Stateless.
class CalendarHelper : public QObject
{
    Q_OBJECT

public:
    explicit CalendarHelper(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantList toJalali(qint64 unixTimestamp) const { return toJalaliParts(unixTimestamp); }
    // [jy, jm, jd, hour, minute, second] of the instant in local time, or an empty list.
    Q_INVOKABLE QVariantList toJalaliParts(qint64 unixTimestamp) const;
    // [jy, jm, jd, hour, minute, second, "jy/mm/dd"] of the current local time.
    Q_INVOKABLE QVariantList todayJalaliParts() const;
    Q_INVOKABLE QVariantList gregorianToJalaliParts(int gy, int gm, int gd) const;
    Q_INVOKABLE QVariantList gregorianToJalali(int gy, int gm, int gd) const
    {
        return gregorianToJalaliParts(gy, gm, gd);
    }
    // Unix seconds of the local date and time, or 0 for an invalid one.
    Q_INVOKABLE qint64 toUnixTimestamp(int jy, int jm, int jd, int hour, int minute) const;
    Q_INVOKABLE QVariantList jalaliToGregorian(int jy, int jm, int jd) const;
    Q_INVOKABLE QVariantList todayJalali() const { return todayJalaliParts(); }
    Q_INVOKABLE int daysInJalaliMonth(int jy, int jm) const;
    Q_INVOKABLE QString monthName(int jm) const;
    // "yyyy/mm/dd hh:mm" in Persian digits, or "-".
    Q_INVOKABLE QString formatJalali(qint64 unixTimestamp) const;

    static bool isJalaliLeapYear(int jy) { return Jalali::isLeapYear(jy); }
    static void gregorianToJalaliCore(int gy, int gm, int gd, int *jy, int *jm, int *jd)
    {
        Jalali::fromGregorian(gy, gm, gd, jy, jm, jd);
    }
    static void jalaliToGregorianCore(int jy, int jm, int jd, int *gy, int *gm, int *gd)
    {
        Jalali::toGregorian(jy, jm, jd, gy, gm, gd);
    }
    // Western and Arabic-Indic digits become Persian digits.
    static QString toPersianDigits(const QString &text) { return Jalali::persianDigits(text); }
};

// Puts texts on the system clipboard.
class ClipboardHelper : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardHelper(QObject *parent = nullptr) : QObject(parent) {}
    // True when the clipboard holds exactly this text afterwards.
    Q_INVOKABLE bool setText(const QString &text) const;
    // What the clipboard holds now (empty without one).
    Q_INVOKABLE QString text() const;
};
