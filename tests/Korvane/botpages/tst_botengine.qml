import QtQuick
import QtTest
import Korvane

Item {
    BotWindowCase {
        id: t
        name: "BotEnginePage"

        readonly property var engine: win ? BotSession.engine : null

        function initTestCase() {
            openWindow([Pages.BotEngine, Pages.Settings])
            showPage(Pages.BotEngine)
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            clearToast()
            engine.stop()
            useToken()
        }

        function test_aStatisticsStartAtZero() {
            compare(item("statsLabel").text, "پول: ۰ | رویداد: ۰ | خطا: ۰")
            verify(!item("pollNowButton").enabled)
        }

        function test_startChecksTheTokenOnceThenStops() {
            const checks = BotApi.requestCount("getMe")
            BotApi.holdNext("getMe")
            click("startStopButton")
            tryVerify(function() { return BotApi.heldCount() === 1 })
            verify(item("startStopButton").busy)
            // A second start during the check reuses it; the later mode wins.
            click("skipBacklogButton")
            verify(item("resetOffsetButton").busy)
            verify(!item("skipBacklogButton").busy)
            compare(item("statusLabel").text, "⏭️ بررسی اعتبار توکن برای شروع...")
            BotApi.releaseHeld()
            tryCompare(engine, "running", true)
            compare(BotApi.requestCount("getMe"), checks + 1)
            expectToast("success", "اعتبار توکن تأیید شد؛ ربات با رد پیام\u200cهای قبلی شروع شد")
            compare(item("engineStateTitle").text, "ربات فعال است")
            compare(item("startStopButton").text, "توقف ربات")
            tryVerify(function() { return item("statsLabel").text.indexOf("پول: 1") === 0 }, 5000, item("statsLabel").text)
            click("startStopButton")
            verify(!engine.running)
            expectToast("warning", "ربات متوقف شد")
            compare(item("engineStateTitle").text, "ربات متوقف است")
        }

        // F5 on the window stops the running bot and says so; pressed again, it starts the bot
        // the way the start button does.
        function test_f5StopsTheRunningBotThenStartsIt() {
            engine.start()
            tryCompare(engine, "running", true)
            keyClick(Qt.Key_F5)
            verify(!engine.running)
            expectToast("warning", "ربات متوقف شد")
            compare(item("engineStateTitle").text, "ربات متوقف است")
            keyClick(Qt.Key_F5)
            tryCompare(engine, "running", true)
            compare(item("engineStateTitle").text, "ربات فعال است")
            engine.stop()
            // The token is no longer the verified one, as after an edit: the next start checks it.
            setText("tokenField", "")
        }

        // While the service does not answer the polls, the running band says so in the warning
        // colours; the next answered poll brings the running state back.
        function test_bandSaysWhenTheServiceDoesNotAnswer() {
            // Started directly: the start button's token check belongs to the test below.
            engine.start()
            tryCompare(engine, "running", true)
            compare(item("engineStatePill").text, "در حال اجرا")
            BotApi.queueRefusal("getUpdates", "INTERNAL_ERROR")
            BotApi.queueRefusal("getUpdates", "INTERNAL_ERROR")
            tryCompare(item("engineStatePill"), "text", "قطع ارتباط", 10000)
            verify(engine.serviceUnreachable)
            compare(item("engineStateTitle").text, "ربات فعال است")
            compare(item("engineStatusNote").text,
                    "سرویس در دسترس نیست؛ دریافت رویدادها با وقفه دوباره امتحان می‌شود.")
            verify(Qt.colorEqual(item("engineStateTitle").color, Theme.warningText))
            // The header's badge says the same, not the last call's success.
            compare(item("statusText").text, "سرویس در دسترس نیست")
            compare(item("statusBadge").role, "warning")
            tryCompare(item("engineStatePill"), "text", "در حال اجرا", 20000)
            verify(item("statusText").text !== "سرویس در دسترس نیست")
            compare(item("engineStatusNote").text, "در حال اجرا")
            verify(Qt.colorEqual(item("engineStateTitle").color, Theme.successText))
            engine.stop()
            compare(item("engineStatePill").text, "آفلاین")
        }

        // The scrolling view a control stands in.
        function viewOf(control) {
            let p = control.parent
            while (p && !(p.contentItem && p.contentItem.contentY !== undefined && p.availableHeight !== undefined))
                p = p.parent
            verify(p, "no view around " + control.objectName)
            return p
        }

        // The names of the shown controls that the toast lies over, with where both stand.
        function coveredByToast(names) {
            const pill = toast.mapToItem(win.contentItem, 0, 0)
            const found = []
            for (let i = 0; i < names.length; ++i) {
                const control = item(names[i])
                if (!control.visible || control.height <= 0)
                    continue
                const spot = control.mapToItem(win.contentItem, 0, 0)
                if (spot.y < pill.y + toast.height && spot.y + control.height > pill.y
                        && spot.x < pill.x + toast.width && spot.x + control.width > pill.x)
                    found.push(names[i] + " at " + Math.round(spot.y) + ".." + Math.round(spot.y + control.height)
                               + ", the toast at " + Math.round(pill.y) + ".." + Math.round(pill.y + toast.height))
            }
            return found.join("; ")
        }

        // Without a token the start sends the operator to the token itself: the settings page
        // opens with the token field in view and the keys in it, and the toast says why; at the
        // window's usual size and at a short one, where the field is far below the page's top.
        function test_withoutValidTokenTheSettingsOpen_data() {
            return [ { tag: "tall window", height: 900 }, { tag: "short window", height: 560 } ]
        }

        function test_withoutValidTokenTheSettingsOpen(data) {
            win.height = data.height
            setText("tokenField", "short")
            // The settings page was left at its top.
            const field = item("tokenField")
            const view = viewOf(field)
            view.contentItem.contentY = 0
            showPage(Pages.BotEngine)
            tryCompare(win, "height", data.height)
            const button = item("startStopButton")
            verify(Frames.rendered(button, 1))
            mouseClick(button)
            expectToast("error", "ابتدا یک توکن معتبر وارد کنید")
            compare(item("pageNavigation").currentPage, Pages.Settings)
            tryVerify(function() { return field.activeFocus }, 5000, "the token field has the keys")
            tryVerify(function() {
                const top = field.mapToItem(view, 0, 0).y
                return top >= 0 && top + field.height <= view.height
            }, 5000, "token field at " + field.mapToItem(view, 0, 0).y + " of " + view.height)
            // The toast saying why lies over none of what the operator came for: the field,
            // its test button and the connection line.
            verify(toast.shown)
            tryVerify(function() { return coveredByToast(["tokenField", "testConnectionButton", "connectionResult"]) === "" },
                      5000, coveredByToast(["tokenField", "testConnectionButton", "connectionResult"]))
            verify(toast.shown, "the toast was still up")
            // The keys go into the field.
            keyClick(Qt.Key_X)
            compare(field.text, "shortx")
            win.height = 900
            showPage(Pages.BotEngine)
        }

        function test_logLinesAreAppended() {
            click("clearLogButton")
            engineLog.append("[INFO] یک\nدو\n")
            BotSession.handler.commandHandled("/start", "g0logGroup", "ok")
            compare(item("logArea").text, "[INFO] یک\nدو\n[CMD] /start: ok\n")
        }

        // Each line reads in the direction of its own letters, whichever line came first: a
        // Latin line left to right, its closing stop at its right end; a Persian one (with its
        // Latin level) right to left, its stop at its left end.
        function test_eachLogLineReadsInItsOwnDirection_data() {
            const persian = "[INFO] ربات آماده است."
            const latin = "[INFO] Bot started."
            const bare = "ربات آماده است."
            return [
                { tag: "Persian first", lines: [persian, latin], leftToRight: [false, true] },
                { tag: "Latin first", lines: [latin, persian], leftToRight: [true, false] },
                { tag: "Persian without a level first", lines: [bare, latin, persian], leftToRight: [false, true, false] }
            ]
        }

        function test_eachLogLineReadsInItsOwnDirection(data) {
            click("clearLogButton")
            for (const line of data.lines)
                engineLog.append(line + "\n")
            const area = item("logArea")
            let start = 0
            for (let i = 0; i < data.lines.length; ++i) {
                const opening = area.positionToRectangle(start)
                const stop = area.positionToRectangle(start + data.lines[i].length - 1)
                compare(opening.y, stop.y, "line " + i + " on one row")
                compare(opening.x < stop.x, data.leftToRight[i],
                        "line " + i + " starts at " + opening.x + ", its stop is at " + stop.x)
                start += data.lines[i].length + 1
            }
        }

        // The lines stand clear of the log box's frame: a Persian line begins off its right edge,
        // a Latin one off its left edge, the first line below its top.
        function test_logLinesStandClearOfTheFrame() {
            click("clearLogButton")
            const persian = "[INFO] ربات آماده است."
            const latin = "[INFO] Bot started."
            engineLog.append(persian + "\n" + latin + "\n")
            const area = item("logArea")
            const frame = area.background.mapToItem(area, 0, 0, area.background.width, area.background.height)
            const persianStart = area.positionToRectangle(0)
            const latinStart = area.positionToRectangle(persian.length + 1)
            const room = Theme.spacingSm
            verify(frame.x + frame.width - persianStart.x >= room,
                   "Persian line begins at " + persianStart.x + " of a frame ending at " + (frame.x + frame.width))
            verify(latinStart.x - frame.x >= room,
                   "Latin line begins at " + latinStart.x + " of a frame starting at " + frame.x)
            verify(persianStart.y - frame.y >= room, "first line at " + persianStart.y + ", frame at " + frame.y)
        }

        // The lines come in one piece up to just below the limit (laid out one by one, thousands
        // of lines take seconds), then one by one across it: each line past the limit drops the
        // oldest one.
        function test_logKeepsItsNewestLines() {
            click("clearLogButton")
            const page = item("logArea")
            let first = ""
            for (let i = 0; i < 4997; ++i)
                first += "line " + i + "\n"
            engineLog.append(first)
            compare(page.text.split("\n").length - 1, 4997)
            for (let i = 4997; i < 5003; ++i)
                engineLog.append("line " + i + "\n")
            const text = page.text
            compare(text.split("\n").length - 1, 5000)
            verify(text.indexOf("line 3\n") === 0, text.substring(0, 20))
            verify(text.endsWith("line 5002\n"))
            compare(page.cursorPosition, page.length)
        }

        function test_clearingKeepsTheStatistics() {
            engineLog.stats = "پول: 3 | رویداد: 1 | خطا: 0"
            engineLog.append("x\n")
            click("clearLogButton")
            compare(item("logArea").text, "")
            compare(item("statsLabel").text, "پول: 3 | رویداد: 1 | خطا: 0")
        }

        function test_copyingAnEmptyLogFails() {
            click("clearLogButton")
            calls.status = "آماده"
            click("copyLogButton")
            expectToast("error", "کپی ناموفق بود")
            compare(item("statusLabel").text, "آماده")
            engineLog.append("[INFO] کپی\n")
            click("copyLogButton")
            expectToast("success", "لاگ کپی شد")
            compare(item("statusLabel").text, " لاگ کپی شد")
        }
    }
}
