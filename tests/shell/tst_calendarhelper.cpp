/*
 * Checks the Jalali calendar helper in both directions, along with its timestamps, formatted text,
 * month names and reading of the current time, and then the clipboard helper. Fixed rows pin known
 * dates, and a day-by-day sweep checks that the two conversions undo each other. Refused input
 * shows up as a value rather than an error: an empty list from the date conversions, 0 from
 * toUnixTimestamp(), an empty month name.
 */
#include "base/clock.h"
#include "base/jalali.h"
#include "shell/calendarhelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

class TestCalendarHelper : public QObject
{
    Q_OBJECT

private slots:
    void gregorianToJalali_data();
    void gregorianToJalali();
    void jalaliToGregorian_data();
    void jalaliToGregorian();
    void roundTripOverCycle();
    void leapYears_data();
    void leapYears();
    void februaryLengthIsPerCall();
    void daysInMonth();
    void toUnixTimestampRejects_data();
    void toUnixTimestampRejects();
    void toUnixTimestampRoundTrip();
    void formatJalali();
    void monthNames();
    void today();
    void clipboard();
};

void TestCalendarHelper::gregorianToJalali_data()
{
    QTest::addColumn<int>("gy");
    QTest::addColumn<int>("gm");
    QTest::addColumn<int>("gd");
    // Expected value as {year, month, day}; an empty list means the date must be refused.
    QTest::addColumn<QVariantList>("jalali");
    QTest::newRow("nowruz 1403") << 2024 << 3 << 20 << QVariantList{1403, 1, 1};
    // 1402 is a common year, so its last month ends on day 29 and the next day, 20 March 2024,
    // opens 1403.
    QTest::newRow("eve of nowruz") << 2024 << 3 << 19 << QVariantList{1402, 12, 29};
    QTest::newRow("leap day 1403") << 2025 << 3 << 20 << QVariantList{1403, 12, 30};
    QTest::newRow("gregorian leap day") << 2024 << 2 << 29 << QVariantList{1402, 12, 10};
    QTest::newRow("y2k") << 2000 << 1 << 1 << QVariantList{1378, 10, 11};
    // Gregorian year 1 is accepted and gives a negative Jalali year, while years 0 and 10000 are
    // refused.
    QTest::newRow("year one") << 1 << 1 << 1 << QVariantList{-621, 10, 11};
    QTest::newRow("mehr 1") << 2023 << 9 << 23 << QVariantList{1402, 7, 1};
    QTest::newRow("invalid day") << 2023 << 2 << 29 << QVariantList{};
    QTest::newRow("month 13") << 2023 << 13 << 1 << QVariantList{};
    QTest::newRow("year 0") << 0 << 1 << 1 << QVariantList{};
    QTest::newRow("year 10000") << 10000 << 1 << 1 << QVariantList{};
}

void TestCalendarHelper::gregorianToJalali()
{
    QFETCH(int, gy);
    QFETCH(int, gm);
    QFETCH(int, gd);
    QFETCH(QVariantList, jalali);
    CalendarHelper helper;
    QCOMPARE(helper.gregorianToJalaliParts(gy, gm, gd), jalali);
    // Both names must give the same list, including the empty one for refused dates.
    QCOMPARE(helper.gregorianToJalali(gy, gm, gd), jalali);
}

void TestCalendarHelper::jalaliToGregorian_data()
{
    QTest::addColumn<int>("jy");
    QTest::addColumn<int>("jm");
    QTest::addColumn<int>("jd");
    QTest::addColumn<QVariantList>("gregorian");
    QTest::newRow("leap day 1403") << 1403 << 12 << 30 << QVariantList{2025, 3, 20};
    QTest::newRow("leap day 1399") << 1399 << 12 << 30 << QVariantList{2021, 3, 20};
    // 1402 leaves remainder 16 in the 33-year cycle, which is not a leap remainder, so day 30 is
    // refused instead of rolling over to 1403/1/1.
    QTest::newRow("1402 is common") << 1402 << 12 << 30 << QVariantList{};
    QTest::newRow("month 13") << 1403 << 13 << 1 << QVariantList{};
    QTest::newRow("day 0") << 1403 << 1 << 0 << QVariantList{};
    QTest::newRow("day 32") << 1403 << 1 << 32 << QVariantList{};
    QTest::newRow("year 0") << 0 << 1 << 1 << QVariantList{};
    QTest::newRow("nowruz 1404") << 1404 << 1 << 1 << QVariantList{2025, 3, 21};
    QTest::newRow("yalda") << 1403 << 9 << 30 << QVariantList{2024, 12, 20};
}

void TestCalendarHelper::jalaliToGregorian()
{
    QFETCH(int, jy);
    QFETCH(int, jm);
    QFETCH(int, jd);
    QFETCH(QVariantList, gregorian);
    QCOMPARE(CalendarHelper().jalaliToGregorian(jy, jm, jd), gregorian);
}

void TestCalendarHelper::roundTripOverCycle()
{
    // Every day of more than two 33-year cycles converts there and back.
    CalendarHelper helper;
    // The sweep alone would miss an equal shift in both directions; the fixed rows above catch
    // that.
    QDate day(1990, 1, 1);
    const QDate end(2060, 12, 31);
    for (; day <= end; day = day.addDays(1)) {
        const QVariantList j = helper.gregorianToJalaliParts(day.year(), day.month(), day.day());
        // QCOMPARE leaves the function on failure, so an empty list is never indexed below.
        QCOMPARE(j.size(), 3);
        const QVariantList g = helper.jalaliToGregorian(j[0].toInt(), j[1].toInt(), j[2].toInt());
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(g, (QVariantList{day.year(), day.month(), day.day()}));
    }
}

void TestCalendarHelper::leapYears_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("leap");
    // Remainders 1, 5, 9, 13, 17, 22, 26, 30 of the 33-year cycle.
    for (int y = 1386; y <= 1420; ++y) {
        // 1386 is 42 times 33, so the loop starts at remainder 0 and runs through a whole cycle to
        // 1420, remainder 1. For example, 1403 gives 17 and is leap, while 1404 gives 18 and is
        // common.
        const int r = y % 33;
        const bool leap = r == 1 || r == 5 || r == 9 || r == 13 || r == 17 || r == 22 || r == 26 || r == 30;
        QTest::newRow(qPrintable(QString::number(y))) << y << leap;
    }
}

void TestCalendarHelper::leapYears()
{
    QFETCH(int, year);
    QFETCH(bool, leap);
    CalendarHelper helper;
    QCOMPARE(CalendarHelper::isJalaliLeapYear(year), leap);
    QCOMPARE(helper.daysInJalaliMonth(year, 12), leap ? 30 : 29);
    // Esfand 30 exists exactly in leap years, and the next day is Nowruz.
    QCOMPARE(helper.jalaliToGregorian(year, 12, 30).isEmpty(), !leap);
    // For 1402 the last day is 12/29, or 19 March 2024; adding one day gives 20 March, which must
    // convert to 1403/1/1.
    const QVariantList lastDay = helper.jalaliToGregorian(year, 12, leap ? 30 : 29);
    const QDate next = QDate(lastDay[0].toInt(), lastDay[1].toInt(), lastDay[2].toInt()).addDays(1);
    QCOMPARE(helper.gregorianToJalaliParts(next.year(), next.month(), next.day()), (QVariantList{year + 1, 1, 1}));
}

void TestCalendarHelper::februaryLengthIsPerCall()
{
    CalendarHelper helper;
    // The same Jalali month and day falls on 29 February in 2024 but on 1 March in 2023.
    // Alternating the years on one helper would expose a February length carried over from an
    // earlier call.
    QCOMPARE(helper.jalaliToGregorian(1402, 12, 10), (QVariantList{2024, 2, 29}));
    QCOMPARE(helper.jalaliToGregorian(1401, 12, 10), (QVariantList{2023, 3, 1}));
    QCOMPARE(helper.jalaliToGregorian(1402, 12, 10), (QVariantList{2024, 2, 29}));
}

void TestCalendarHelper::daysInMonth()
{
    CalendarHelper helper;
    QCOMPARE(helper.daysInJalaliMonth(1403, 12), 30);
    QCOMPARE(helper.daysInJalaliMonth(1404, 12), 29);
    // Month numbers outside 1 to 12 give 30, not 0 or an error, so the result cannot be used to
    // validate a month.
    QCOMPARE(helper.daysInJalaliMonth(1404, 0), 30);
    QCOMPARE(helper.daysInJalaliMonth(1404, 13), 30);
    // Months 6 and 7 sit on either side of the change from 31 to 30 days.
    QCOMPARE(helper.daysInJalaliMonth(1404, 6), 31);
    QCOMPARE(helper.daysInJalaliMonth(1404, 7), 30);
}

void TestCalendarHelper::toUnixTimestampRejects_data()
{
    // Each row holds {year, month, day, hour, minute} with one part that makes the whole moment
    // invalid. Day 30 of month 12 is refused for 1402 because that year has only 29.
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("hour 24") << QVariantList{1403, 1, 1, 24, 0};
    QTest::newRow("minute 60") << QVariantList{1403, 1, 1, 0, 60};
    QTest::newRow("negative hour") << QVariantList{1403, 1, 1, -1, 0};
    QTest::newRow("esfand 30 of 1402") << QVariantList{1402, 12, 30, 10, 0};
    QTest::newRow("year 10000") << QVariantList{10000, 1, 1, 10, 0};
    QTest::newRow("month 0") << QVariantList{1403, 0, 1, 10, 0};
}

void TestCalendarHelper::toUnixTimestampRejects()
{
    QFETCH(QVariantList, args);
    // 0 stands for failure, and formatJalali() prints 0 as a dash, so a refused moment never shows
    // as a 1970 date.
    QCOMPARE(CalendarHelper().toUnixTimestamp(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt(),
                                              args[4].toInt()),
             qint64(0));
}

void TestCalendarHelper::toUnixTimestampRoundTrip()
{
    CalendarHelper helper;
    const qint64 ts = helper.toUnixTimestamp(1403, 1, 5, 9, 7);
    QVERIFY(ts > 0);
    // The Jalali fields are taken as local wall time, so the check reads the timestamp back in
    // local time too. 1403/1/5 is four days after 20 March 2024, hence the 24th.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(ts, Qt::LocalTime);
    QCOMPARE(local.date(), QDate(2024, 3, 24));
    QCOMPARE(local.time(), QTime(9, 7));
    // The sixth element is the seconds, zero here because toUnixTimestamp() takes none.
    QCOMPARE(helper.toJalaliParts(ts), (QVariantList{1403, 1, 5, 9, 7, 0}));
    QCOMPARE(helper.toJalali(ts), helper.toJalaliParts(ts));
}

void TestCalendarHelper::formatJalali()
{
    CalendarHelper helper;
    QCOMPARE(helper.formatJalali(0), QStringLiteral("-"));
    QCOMPARE(helper.formatJalali(-5), QStringLiteral("-"));
    const qint64 ts = helper.toUnixTimestamp(1403, 1, 5, 9, 7);
    // Month, day, hour and minute are padded to two places, and the digits are Persian.
    QCOMPARE(helper.formatJalali(ts), QStringLiteral("۱۴۰۳/۰۱/۰۵ ۰۹:۰۷"));
    // Latin 1 and 3 and the Arabic-Indic 2 all become Persian digits; the letter stays as it is.
    QCOMPARE(CalendarHelper::toPersianDigits(QStringLiteral("a1٢3")), QStringLiteral("a۱۲۳"));
}

void TestCalendarHelper::monthNames()
{
    CalendarHelper helper;
    QCOMPARE(helper.monthName(1), QStringLiteral("فروردین"));
    QCOMPARE(helper.monthName(12), QStringLiteral("اسفند"));
    QVERIFY(helper.monthName(0).isEmpty());
    QVERIFY(helper.monthName(13).isEmpty());
}

// Today is the wall clock's local date and time around the call, in the Jalali calendar (the
// test runs in Tehran's zone, so that a date read in UTC is hours off).
void TestCalendarHelper::today()
{
    QDateTime before, after;
    QVariantList parts;
    // Read again when the call straddled a second: the parts then have one moment to match.
    for (int attempt = 0; attempt < 5; ++attempt) {
        before = QDateTime::fromMSecsSinceEpoch(Clock::system()->nowMs()).toLocalTime();
        parts = CalendarHelper().todayJalaliParts();
        after = QDateTime::fromMSecsSinceEpoch(Clock::system()->nowMs()).toLocalTime();
        // Equal seconds on both sides mean the helper read the clock within that same second, so
        // the fields of "before" are the ones to expect.
        if (before.toSecsSinceEpoch() == after.toSecsSinceEpoch())
            break;
    }
    QCOMPARE(before.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    const QDate date = before.date();
    const QTime time = before.time();
    int jy = 0, jm = 0, jd = 0;
    // Converts through Jalali directly, so the helper's list is compared with a result that did
    // not pass through the helper.
    Jalali::fromGregorian(date.year(), date.month(), date.day(), &jy, &jm, &jd);
    const QString text =
        QStringLiteral("%1/%2/%3").arg(jy).arg(jm, 2, 10, QLatin1Char('0')).arg(jd, 2, 10, QLatin1Char('0'));
    // The seventh element is the date as text with Latin digits, such as 1403/01/05, unlike the
    // Persian digits of formatJalali().
    QCOMPARE(parts, (QVariantList{jy, jm, jd, time.hour(), time.minute(), time.second(), text}));
    // And back: the Jalali date is the clock's Gregorian date.
    QCOMPARE(CalendarHelper().jalaliToGregorian(jy, jm, jd), (QVariantList{date.year(), date.month(), date.day()}));
}

void TestCalendarHelper::clipboard()
{
    ClipboardHelper helper;
    // Seeds a known value so the next check can tell that a refused empty text leaves the
    // clipboard untouched.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QVERIFY(!helper.setText(QString()));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(helper.setText(QStringLiteral("سلام")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("سلام"));
}

// The clipboard belongs to QGuiApplication, so this test needs the GUI main and not the guiless
// one.
QTEST_MAIN(TestCalendarHelper)
#include "tst_calendarhelper.moc"
