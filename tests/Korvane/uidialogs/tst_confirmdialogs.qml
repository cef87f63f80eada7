import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 700

    // Stands in for the main window: what it does when the exit is confirmed.
    QtObject {
        id: fakeWindow
        property bool hasEngine: true
        property bool allowClose: false
        property int closeCalls: 0
        function close() { closeCalls += 1 }
    }

    QtObject {
        id: engine
        property bool running: false
        property int stopCalls: 0
        function stop() { stopCalls += 1; running = false }
    }

    ConfirmDialog { id: confirm }
    ExitConfirmDialog {
        id: exitConfirm
        engineRunning: fakeWindow.hasEngine && engine.running
        approvalRunning: testCase.approvalRunning
        onExitConfirmed: {
            engine.stop()
            fakeWindow.allowClose = true
            fakeWindow.close()
        }
    }
    FullBackupRestoreConfirmDialog { id: restoreConfirm }
    SignalSpy { id: restoreSpy; target: restoreConfirm; signalName: "restoreConfirmed" }

    TestCase {
        id: testCase
        name: "ConfirmDialogs"
        when: windowShown

        property int calls: 0
        property string lastCall: ""
        property bool approvalRunning: false

        function init() {
            calls = 0
            lastCall = ""
            fakeWindow.allowClose = false
            fakeWindow.closeCalls = 0
            fakeWindow.hasEngine = true
            engine.running = false
            engine.stopCalls = 0
            approvalRunning = false
            exitConfirm.longWorkKind = ""
        }

        function cleanup() {
            confirm.close()
            exitConfirm.close()
            tryCompare(confirm, "visible", false)
            tryCompare(exitConfirm, "visible", false)
        }

        function openConfirm(message, label, color, callback) {
            confirm.ask(message, label, color, callback)
            tryCompare(confirm, "opened", true)
            wait(0)
        }

        // A label whose text runs past the room it is given, or that is cut off by the body.
        function textIsWhole(label, body) {
            if (label.truncated || label.lineCount < 1)
                return false
            const top = label.mapToItem(body, 0, 0).y
            return top >= 0 && top + label.contentHeight <= body.height + 1
        }

        // Long questions (a bulk publish, a restore) wrap and show every line.
        function test_aLongQuestionShowsWhole() {
            const text = "انتشار گروهی ۲۵ محصول انتخاب‌شده: هر محصول پس از انتشار در فروشگاه ربات دیده می‌شود و"
                + " مشتریان می‌توانند آن را سفارش دهند. محصولاتی که موجودی یا قیمت ندارند منتشر نمی‌شوند."
                + " آیا ادامه می‌دهید؟"
            openConfirm(text, "انتشار", Theme.warning)
            verify(Frames.rendered(confirm.contentItem, 1))
            const label = findChild(confirm.contentItem, "confirmMessage")
            verify(label.lineCount >= 2, "lines " + label.lineCount)
            verify(textIsWhole(label, confirm.contentItem), "message cut: " + label.height + " in " + confirm.contentItem.height)
        }

        function test_fullRestoreWarningShowsWhole() {
            restoreConfirm.open()
            tryCompare(restoreConfirm, "opened", true)
            verify(Frames.rendered(restoreConfirm.contentItem, 1))
            const label = findChild(restoreConfirm.contentItem, "restoreConfirmText")
            verify(label.lineCount >= 2, "lines " + label.lineCount)
            verify(textIsWhole(label, restoreConfirm.contentItem),
                   "warning cut: " + label.height + " in " + restoreConfirm.contentItem.height)
            // The body ends with the text: no empty band between the warning and the buttons.
            const bottom = label.mapToItem(restoreConfirm.contentItem, 0, 0).y + label.height
            verify(restoreConfirm.contentItem.height <= bottom + Theme.spacingMd,
                   "body " + restoreConfirm.contentItem.height + " for text ending at " + bottom)
            restoreConfirm.close()
            tryCompare(restoreConfirm, "visible", false)
        }

        // The restore replaces every record of the program: the question opens on No, so that an
        // Enter pressed at once (the picker was just left with Enter) leaves the database as it is.
        function test_fullRestoreNotStartedByEnterAtOnce() {
            restoreSpy.clear()
            restoreConfirm.selectedPath = "file:///tmp/backup.db"
            restoreConfirm.open()
            tryCompare(restoreConfirm, "opened", true)
            wait(0)
            const box = findChild(restoreConfirm.footer, "dialogButtonBox")
            verify(box.standardButton(Dialog.No).activeFocus, "the focus is not on No")
            keyClick(Qt.Key_Return)
            tryCompare(restoreConfirm, "visible", false)
            compare(restoreSpy.count, 0)
            // Yes pressed on purpose still restores the chosen file.
            restoreConfirm.selectedPath = "file:///tmp/backup.db"
            restoreConfirm.open()
            tryCompare(restoreConfirm, "opened", true)
            mouseClick(box.standardButton(Dialog.Yes))
            tryCompare(restoreConfirm, "visible", false)
            compare(restoreSpy.count, 1)
            compare(restoreSpy.signalArguments[0][0], "file:///tmp/backup.db")
        }

        function test_defaultsWithOnlyAMessage() {
            openConfirm("گروه حذف شود؟")
            compare(confirm.confirmLabel, "تأیید")
            verify(Qt.colorEqual(confirm.confirmColor, Theme.danger))
            compare(findChild(confirm.contentItem, "confirmAcceptButton").text, "تأیید")
            compare(findChild(confirm.contentItem, "confirmMessage").text, "گروه حذف شود؟")
            mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
            tryCompare(confirm, "visible", false)
        }

        function test_emptyMessageKeepsTheHeading() {
            openConfirm("", "حذف", Theme.warning, null)
            compare(findChild(confirm.contentItem, "confirmMessage").text, "")
            compare(findChild(confirm.contentItem, "confirmHeading").text, "آیا مطمئن هستید؟")
            compare(findChild(confirm.contentItem, "confirmAcceptButton").text, "حذف")
            verify(Qt.colorEqual(confirm.confirmColor, Theme.warning))
        }

        function test_confirmRunsTheCallbackOnceAfterClosing() {
            openConfirm("پیام", "حذف", Theme.danger, function() {
                testCase.calls += 1
                testCase.lastCall = confirm.visible && !confirm.opened ? "closing" : (confirm.opened ? "open" : "closed")
            })
            mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
            compare(calls, 1)
            verify(lastCall !== "open")
            tryCompare(confirm, "visible", false)
            compare(calls, 1)
        }

        function test_waysOutWithoutConfirming_data() {
            return [ { tag: "cancel" }, { tag: "escape" }, { tag: "close button" } ]
        }

        function test_waysOutWithoutConfirming(data) {
            openConfirm("پیام", "حذف", Theme.danger, function() { testCase.calls += 1 })
            if (data.tag === "cancel")
                mouseClick(findChild(confirm.contentItem, "confirmCancelButton"))
            else if (data.tag === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(confirm.header, "closeDialogButton"))
            tryCompare(confirm, "visible", false)
            compare(calls, 0)
        }

        function test_pressOutsideKeepsItOpen() {
            openConfirm("پیام", "حذف", Theme.danger, function() { testCase.calls += 1 })
            mouseClick(root, 5, 5)
            wait(0)
            verify(confirm.opened)
            compare(calls, 0)
        }

        function test_onlyTheLatestQuestionRuns() {
            openConfirm("اول", "حذف", Theme.danger, function() { testCase.lastCall += "first;" })
            mouseClick(findChild(confirm.contentItem, "confirmCancelButton"))
            tryCompare(confirm, "visible", false)
            openConfirm("دوم", "حذف", Theme.danger, function() { testCase.lastCall += "second;" })
            mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
            compare(lastCall, "second;")
        }

        function test_askWhileOpenReplacesTheQuestion() {
            openConfirm("اول", "حذف", Theme.danger, function() { testCase.lastCall += "first;" })
            openConfirm("دوم", "بن", Theme.warning, function() { testCase.lastCall += "second;" })
            compare(findChild(confirm.contentItem, "confirmMessage").text, "دوم")
            mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
            compare(lastCall, "second;")
        }

        function test_throwingCallbackLeavesTheDialogClosed() {
            openConfirm("پیام", "حذف", Theme.danger, function() { throw new Error("boom") })
            mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
            tryCompare(confirm, "visible", false)
            // The dialog still works afterwards.
            openConfirm("پیام", "حذف", Theme.danger, function() { testCase.calls += 1 })
            mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
            compare(calls, 1)
        }

        function test_exitHeading_data() {
            return [
                { tag: "engine stopped", engine: true, running: false, text: "خروج از Velmora" },
                { tag: "engine running", engine: true, running: true, text: "فعالیت‌های پس‌زمینه در حال اجرا هستند" },
                { tag: "no engine", engine: false, running: false, text: "خروج از Velmora" },
                { tag: "approval running", engine: true, running: false, approval: true,
                  text: "فعالیت‌های پس‌زمینه در حال اجرا هستند",
                  explanation: "تأیید کمپین هنوز در حال انجام است؛ با خروج، تأیید لغو می‌شود و چیزی از آن در صف ثبت نمی‌شود." },
                // Other long work says what a leave does to it.
                { tag: "contacts file import", engine: true, running: false, work: "import",
                  text: "فعالیت‌های پس‌زمینه در حال اجرا هستند",
                  explanation: "ورود مخاطبان از فایل هنوز در حال انجام است؛ با خروج، ورود لغو می‌شود و هیچ مخاطبی از آن فایل نمی‌ماند." },
                { tag: "deletion of every contact", engine: false, running: false, work: "delete",
                  text: "فعالیت‌های پس‌زمینه در حال اجرا هستند",
                  explanation: "حذف مخاطبان هنوز در حال انجام است؛ با خروج، حذف متوقف می‌شود و مخاطبانی که هنوز حذف نشده‌اند می‌مانند." },
                { tag: "phone import", engine: true, running: true, work: "phone_import",
                  text: "فعالیت‌های پس‌زمینه در حال اجرا هستند",
                  explanation: "وارد کردن مخاطبین هنوز در حال انجام است؛ با خروج، متوقف می‌شود و فقط بخش‌های کامل ثبت‌شده می‌مانند." },
                { tag: "clear-all of an audience", engine: true, running: false, work: "deactivate",
                  text: "فعالیت‌های پس‌زمینه در حال اجرا هستند",
                  explanation: "تغییر انتخاب مخاطبان کمپین هنوز در حال انجام است؛ با خروج، لغو می‌شود و انتخاب کمپین همان‌طور که بود می‌ماند." },
            ]
        }

        function test_exitHeading(data) {
            fakeWindow.hasEngine = data.engine
            engine.running = data.running
            approvalRunning = data.approval === true
            exitConfirm.longWorkKind = data.work || ""
            exitConfirm.open()
            tryCompare(exitConfirm, "opened", true)
            compare(findChild(exitConfirm.contentItem, "exitHeading").text, data.text)
            // Leaving during long work says what becomes of it; otherwise only the exit is asked.
            const explanation = findChild(exitConfirm.contentItem, "exitExplanation").text
            if (data.explanation)
                verify(explanation.indexOf(data.explanation) === 0, explanation)
            else
                verify(explanation.indexOf("با خروج کامل") === 0, explanation)
        }

        function test_exitHeadingFollowsTheEngine() {
            exitConfirm.open()
            tryCompare(exitConfirm, "opened", true)
            engine.running = true
            compare(findChild(exitConfirm.contentItem, "exitHeading").text, "فعالیت‌های پس‌زمینه در حال اجرا هستند")
        }

        function test_exitCancelled_data() {
            return [ { tag: "no" }, { tag: "escape" }, { tag: "press outside" }, { tag: "enter at once" } ]
        }

        function test_exitCancelled(data) {
            engine.running = true
            exitConfirm.open()
            tryCompare(exitConfirm, "opened", true)
            wait(0)
            if (data.tag === "no") {
                const box = findChild(exitConfirm.footer, "dialogButtonBox")
                mouseClick(box.standardButton(Dialog.No))
            } else if (data.tag === "escape") {
                keyClick(Qt.Key_Escape)
            } else if (data.tag === "enter at once") {
                // The question opens on the choice that keeps the program running.
                const box = findChild(exitConfirm.footer, "dialogButtonBox")
                verify(box.standardButton(Dialog.No).activeFocus)
                keyClick(Qt.Key_Return)
            } else {
                mouseClick(root, 5, 5)
            }
            tryCompare(exitConfirm, "visible", false)
            compare(fakeWindow.allowClose, false)
            compare(fakeWindow.closeCalls, 0)
            compare(engine.stopCalls, 0)
            verify(engine.running)
        }
    }
}
