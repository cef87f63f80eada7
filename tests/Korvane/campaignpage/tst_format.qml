import QtQuick
import QtTest
import Korvane

// Numbers, Jalali dates, statuses and boundary conversions of the page object. The test runs
// in Tehran time, so that a UTC time read as local time shows.
CampaignPageCase {
    name: "CampaignPageFormat"

    function init() { openPage() }

    function test_digits_data() {
        return [
            { tag: "year", value: 1405, fa: "۱۴۰۵", latin: "1405" },
            { tag: "date keeps its slashes", value: "1405/09/02", fa: "۱۴۰۵/۰۹/۰۲", latin: "1405/09/02" },
            { tag: "signs and separators", value: "-12.5%", fa: "-۱۲.۵%", latin: "-12.5%" },
            { tag: "persian back to latin", value: "۱۴۰۵/۰۹", fa: "۱۴۰۵/۰۹", latin: "1405/09" },
            { tag: "arabic-indic back to latin", value: "٠٩", fa: "٠٩", latin: "09" }
        ]
    }
    function test_digits(data) {
        compare(page.faNumber(data.value), data.fa)
        compare(page.latinDigits(data.value), data.latin)
    }

    function test_jalaliDate_data() {
        return [
            { tag: "persian digits", value: "۱۴۰۵/۰۹/۰۲", iso: "2026-11-23" },
            { tag: "dashes and one-digit parts", value: "1405-9-2", iso: "2026-11-23" },
            { tag: "nowruz", value: "1405/01/01", iso: "2026-03-21" },
            { tag: "empty field has no bound", value: "", iso: "" },
            { tag: "month 13", value: "1405/13/01", iso: null },
            { tag: "day 31 of a 30-day month", value: "1405/07/31", iso: null },
            { tag: "year before 1200", value: "1199/01/01", iso: null },
            { tag: "not a date", value: "tomorrow", iso: null }
        ]
    }
    function test_jalaliDate(data) {
        compare(page.jalaliDateToIso(data.value), data.iso)
    }

    function test_jalaliTimes_data() {
        return [
            { tag: "space before the time", value: "1405/01/01 10:05", iso: "2026-03-21T06:35:00.000Z" },
            { tag: "T before the time", value: "۱۴۰۵/۰۱/۰۱T10:05", iso: "2026-03-21T06:35:00.000Z" },
            { tag: "hour 24", value: "1405/01/01 24:00", iso: "" },
            { tag: "one-digit minute", value: "1405/01/01 10:5", iso: "" },
            { tag: "no time", value: "1405/01/01", iso: "" },
            { tag: "empty", value: "", iso: "" }
        ]
    }
    function test_jalaliTimes(data) {
        compare(page.jalaliDateTimeToIso(data.value), data.iso)
    }

    function test_endOfDay() {
        compare(page.jalaliDateToEndIso("1405/01/01"), "2026-03-21T20:29:00.000Z")
        compare(page.jalaliDateToEndIso("1405/13/01"), "")
        compare(page.jalaliDateToEndIso(""), "")
    }

    function test_display_data() {
        return [
            { tag: "database form is UTC", value: "2026-03-21 06:35:00", contains: "۱۰:۰۵", exact: "" },
            { tag: "iso with zone", value: "2026-03-21T06:35:00.000Z", contains: "۱۰:۰۵", exact: "" },
            { tag: "unreadable text unchanged", value: "x12", contains: "", exact: "x۱۲" },
            { tag: "empty", value: "", contains: "", exact: "-" },
            { tag: "blank", value: "   ", contains: "", exact: "-" },
            { tag: "missing", value: null, contains: "", exact: "-" }
        ]
    }
    function test_display(data) {
        const shown = page.jalaliDateForDisplay(data.value)
        if (data.exact !== "")
            compare(shown, data.exact)
        else
            verify(shown.indexOf("۱۴۰۵") === 0 && shown.indexOf(data.contains) > 0, shown)
    }

    function test_status_data() {
        return [
            { tag: "draft", status: "draft", label: "پیش‌نویس", colour: Theme.textSecondary },
            { tag: "approved", status: "approved", label: "تأییدشده", colour: Theme.primary },
            { tag: "scheduled", status: "scheduled", label: "زمان‌بندی‌شده", colour: Theme.primary },
            { tag: "running", status: "running", label: "در حال ارسال", colour: Theme.primary },
            { tag: "paused", status: "paused", label: "متوقف موقت", colour: Theme.warningText },
            { tag: "stopped", status: "stopped", label: "متوقف", colour: Theme.dangerText },
            { tag: "completed", status: "completed", label: "تکمیل‌شده", colour: Theme.successText },
            { tag: "with failures", status: "completed_with_failures", label: "تکمیل‌شده با خطا", colour: Theme.warningText },
            { tag: "unknown status", status: "archived", label: "archived", colour: Theme.textSecondary },
            { tag: "empty", status: "", label: "نامشخص", colour: Theme.textSecondary },
            { tag: "missing", status: undefined, label: "نامشخص", colour: Theme.textSecondary }
        ]
    }
    function test_status(data) {
        compare(page.campaignStatusLabel(data.status), data.label)
        verify(sameColour(page.campaignStatusColor(data.status), data.colour))
    }

    function test_localPath_data() {
        return [
            { tag: "drive with escaped space", url: "file:///C:/My%20Files/list.csv", path: "C:/My Files/list.csv" },
            { tag: "posix path", url: "file:///home/ali/%D9%84%DB%8C%D8%B3%D8%AA.vcf", path: "/home/ali/لیست.vcf" },
            { tag: "plain path unchanged", url: "/home/ali/a%20b.csv", path: "/home/ali/a%20b.csv" },
            { tag: "malformed escape stays", url: "file:///tmp/100%zz.csv", path: "/tmp/100%zz.csv" },
            { tag: "missing", url: undefined, path: "" }
        ]
    }
    function test_localPath(data) {
        compare(page.localPathFromUrl(data.url), data.path)
    }

    function test_recurrenceDays() {
        page.recurrenceDays = [5, 1]
        page.toggleRecurrenceDay(3)
        compare(page.recurrenceDays, [1, 3, 5])
        compare(page.recurrenceDaysCsv(), "1,3,5")
        page.toggleRecurrenceDay("3")
        compare(page.recurrenceDays, [1, 5])
        page.recurrenceDays = []
        compare(page.recurrenceDaysCsv(), "")
    }

    function test_plainArray() {
        const source = [{ id: 1, nested: { a: [1, 2] } }]
        const copy = page.toPlainJsArray(source, "test")
        compare(copy, source)
        copy[0].nested.a.push(3)
        compare(source[0].nested.a.length, 2)
        compare(page.toPlainJsArray({ ok: false }, "test"), [])
        compare(page.toPlainJsArray(null, "test"), [])
    }
}
