import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The send-queue monitor on the real campaign manager: the counts and pages of the history's
// queues, the failed and uncertain rows with their buttons, its polling while on screen, and a
// queue that cannot be read.
TestCase {
    id: tc
    name: "QueueMonitor"
    when: windowShown

    Window {
        id: stage
        visible: true
        width: 1200
        height: 800
    }

    Component {
        id: monitorComponent
        CampaignQueueMonitor {
            width: 1100
            height: 700
        }
    }

    function makeMonitor(properties) {
        const monitor = createTemporaryObject(monitorComponent, stage.contentItem, properties || {})
        verify(monitor !== null)
        return monitor
    }

    function tile(monitor, key) {
        return findChild(findChild(monitor, "countTile_" + key), "countValue").text
    }

    function counts(campaignId) {
        return Campaigns.campaignQueueStatusCounts(campaignId)
    }

    // A campaign of its own with `rows` queue rows in `status`, each for a contact without a
    // name; its id.
    function campaignWithRows(title, status, rows) {
        const id = MonitorSupport.addCampaign("paused", title, true)
        verify(id > 0)
        const prefix = "u0pg" + id + "x"
        verify(MonitorSupport.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                   + "INSERT INTO campaign_contacts(name,phone,chat_id,segment,suppressed,source_key) "
                                   + "SELECT '','',?||i,'all',0,'' FROM n", [rows, prefix]))
        verify(MonitorSupport.exec("INSERT INTO campaign_queue(campaign_id,contact_id,status) SELECT ?,id,? FROM "
                                   + "campaign_contacts WHERE substr(chat_id,1,?)=? ORDER BY id",
                                   [id, status, prefix.length, prefix]))
        return id
    }

    function rowItems(monitor) {
        const list = findChild(monitor, "queueRowList")
        const items = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(i)
            verify(item !== null, "row " + i)
            items.push(item)
        }
        return items
    }

    function test_noCampaign() {
        const monitor = makeMonitor()
        verify(monitor.refresh())
        compare(tile(monitor, "pending"), "0")
        compare(findChild(monitor, "rangeText").text, "۰ مورد")
        compare(findChild(monitor, "emptyListText").text, "کمپینی انتخاب نشده است.")
        verify(findChild(monitor, "emptyListText").visible)
        compare(findChild(monitor, "descriptionLine").text, "ابتدا یک کمپین را از فهرست کمپین‌ها انتخاب کنید.")
        verify(!findChild(monitor, "engineStatusLine").visible)
        verify(!findChild(monitor, "queueRefreshTimer").running)
    }

    // The tiles and the range are the manager's own counts of each campaign of the history.
    function test_countsOfTheHistory() {
        const runs = MonitorSupport.runs()
        for (let i = 0; i < 2; ++i) {
            const monitor = makeMonitor({ campaignId: runs[i].id })
            verify(monitor.refresh())
            compare(tile(monitor, "sent"), String(runs[i].sent))
            compare(tile(monitor, "failed"), String(runs[i].failed))
            compare(tile(monitor, "uncertain"), String(runs[i].uncertain))
            compare(tile(monitor, "pending"), "0")
            compare(findChild(monitor, "rangeText").text, "1 تا 30 از 30")
            compare(monitor.rows.length, 30)
            verify(findChild(monitor, "queueRefreshTimer").running)
        }
    }

    function test_paging() {
        const id = campaignWithRows("Paging", "pending", 250)
        const monitor = makeMonitor({ campaignId: id })
        verify(monitor.refresh())
        const previous = findChild(monitor, "previousPageButton")
        const next = findChild(monitor, "nextPageButton")
        compare(findChild(monitor, "rangeText").text, "1 تا 100 از 250")
        verify(!previous.enabled)
        verify(next.enabled)
        mouseClick(next)
        mouseClick(next)
        compare(monitor.page, 2)
        compare(findChild(monitor, "rangeText").text, "201 تا 250 از 250")
        compare(monitor.rows.length, 50)
        verify(!next.enabled)
        verify(previous.enabled)
        compare(monitor.rows[0].status, "pending")

        // Rows that vanish move the monitor to the last page that exists.
        verify(MonitorSupport.exec("DELETE FROM campaign_queue WHERE campaign_id=? AND id > (SELECT MIN(id)+119 FROM campaign_queue WHERE campaign_id=?)", [id, id]))
        verify(monitor.refresh())
        compare(monitor.page, 1)
        compare(findChild(monitor, "rangeText").text, "101 تا 120 از 120")

        // Another campaign starts again on the first page.
        monitor.campaignId = MonitorSupport.runs()[0].id
        compare(monitor.page, 0)
        compare(findChild(monitor, "rangeText").text, "1 تا 30 از 30")
    }

    // The reload of the page on screen keeps its rows and the place the list was scrolled to; a
    // row whose delivery moved shows its new status on the same row.
    function test_reloadKeepsTheRows() {
        const id = campaignWithRows("Kept rows", "pending", 60)
        const monitor = makeMonitor({ campaignId: id })
        verify(monitor.refresh())
        const list = findChild(monitor, "queueRowList")
        list.positionViewAtIndex(40, ListView.Beginning)
        list.forceLayout()
        const scrolled = list.contentY
        verify(scrolled > 0)
        const moved = list.itemAtIndex(40)
        const still = list.itemAtIndex(41)
        verify(moved !== null && still !== null)
        compare(moved.status, "pending")
        verify(MonitorSupport.exec("UPDATE campaign_queue SET status='failed' WHERE id=?", [Number(monitor.rows[40].id)]))
        verify(monitor.refresh())
        compare(list.contentY, scrolled)
        verify(list.itemAtIndex(41) === still, "an unchanged row was made again")
        verify(list.itemAtIndex(40) === moved, "the changed row was made again")
        compare(moved.status, "failed")
        compare(findChild(moved, "rowStatus").text, moved.recipient + "  •  " + monitor.statusText("failed", null))
    }

    function test_modes_data() {
        return [
            { tag: "queue", mode: "queue", title: "صف ارسال کمپین", retryAll: false },
            { tag: "live", mode: "live", title: "مانیتور زنده ارسال", retryAll: false },
            { tag: "issues", mode: "issues", title: "جدول ارسال‌های ناموفق و موارد نیازمند بررسی", retryAll: true }
        ]
    }

    // Which buttons each row offers, by its status and the monitor's mode.
    function test_modes(data) {
        const run = MonitorSupport.runs()[0]
        const monitor = makeMonitor({ campaignId: run.id, mode: data.mode })
        verify(monitor.refresh())
        compare(findChild(monitor, "queueTitle").text, data.title)
        const retryAll = findChild(monitor, "retryAllButton")
        compare(retryAll.visible, data.retryAll)
        compare(retryAll.enabled, run.failed > 0)
        const issuesOnly = data.mode === "issues"
        compare(monitor.rowCount, issuesOnly ? run.failed + run.uncertain : 30)
        let failedSeen = 0
        let uncertainSeen = 0
        const items = rowItems(monitor)
        for (let i = 0; i < items.length; ++i) {
            const row = items[i]
            const status = row.row.status
            if (issuesOnly)
                verify(status === "failed" || status === "uncertain", status)
            const delivered = findChild(row, "confirmDeliveredButton")
            const notDelivered = findChild(row, "confirmNotDeliveredButton")
            const retryRow = findChild(row, "retryRowButton")
            const isIssue = status === "failed" || status === "uncertain"
            compare(delivered.parent.visible, isIssue, status)
            if (!isIssue)
                continue
            compare(notDelivered.visible, status === "uncertain")
            compare(retryRow.visible, status === "failed" && issuesOnly)
            if (status === "failed")
                ++failedSeen
            else
                ++uncertainSeen
            verify(findChild(row, "rowError").visible)
        }
        compare(failedSeen, run.failed)
        compare(uncertainSeen, run.uncertain)
    }

    function test_rowStatusWords_data() {
        const ahead = new Date(Date.now() + 86400000).toISOString()
        return [
            { tag: "retry ahead", status: "retry", at: ahead, text: "تلاش مجدد زمان‌بندی‌شده", due: true },
            { tag: "retry without a time", status: "retry", at: "", text: "آماده تلاش مجدد", due: false },
            { tag: "retry that has come", status: "retry", at: "2020-01-01T00:00:00.000Z", text: "آماده تلاش مجدد", due: true },
            { tag: "leased", status: "leased", at: "", text: "leased" },
            { tag: "cancelled", status: "cancelled", at: "", text: "لغو شده" },
            { tag: "unsubscribed", status: "unsubscribed", at: "", text: "لغو شده" }
        ]
    }

    function test_rowStatusWords(data) {
        const id = campaignWithRows("Words " + data.tag, data.status, 1)
        verify(MonitorSupport.exec("UPDATE campaign_queue SET next_retry_at=?, auto_retry_count=2 WHERE campaign_id=?", [data.at, id]))
        const monitor = makeMonitor({ campaignId: id })
        verify(monitor.refresh())
        const row = rowItems(monitor)[0]
        verify(findChild(row, "rowStatus").text.endsWith("  •  " + data.text), findChild(row, "rowStatus").text)
        compare(findChild(row, "rowName").text, "مخاطب بدون نام")
        const retryLine = findChild(row, "rowRetry")
        compare(retryLine.visible, data.status === "retry")
        if (data.status === "retry") {
            verify(retryLine.text.endsWith("  •  تلاش خودکار: 2/۳"), retryLine.text)
            compare(retryLine.text.indexOf("زمان‌بندی ثبت نشده") >= 0, !data.due)
        }
    }

    // The monitor reloads itself on its timer only while it is on screen.
    function test_pollsOnlyWhileVisible() {
        const id = campaignWithRows("Polling", "pending", 1)
        const monitor = makeMonitor({ campaignId: id, refreshMs: 30 })
        const timer = findChild(monitor, "queueRefreshTimer")
        verify(monitor.refresh())
        compare(tile(monitor, "pending"), "1")
        verify(timer.running)
        verify(MonitorSupport.exec("INSERT INTO campaign_queue(campaign_id,contact_id,status) VALUES(?,200001,'pending')", [id]))
        tryCompare(findChild(findChild(monitor, "countTile_pending"), "countValue"), "text", "2")

        monitor.visible = false
        verify(!timer.running)
        verify(MonitorSupport.exec("INSERT INTO campaign_queue(campaign_id,contact_id,status) VALUES(?,200002,'pending')", [id]))
        compare(tile(monitor, "pending"), "2")
        monitor.visible = true
        compare(tile(monitor, "pending"), "3")
        verify(timer.running)

        monitor.campaignId = 0
        verify(!timer.running)
    }

    // A queue that cannot be read is an error on screen: the last counts stay, the list empties,
    // and a monitor that never read any shows no figure at all.
    function test_failedReadIsAnError() {
        const run = MonitorSupport.runs()[0]
        const monitor = makeMonitor({ campaignId: run.id })
        verify(monitor.refresh())
        verify(MonitorSupport.breakQueueReads())
        const failed = monitor.refresh()
        const answer = counts(run.id)
        const fresh = makeMonitor({ campaignId: run.id })
        fresh.refresh()
        verify(MonitorSupport.repairQueueReads())
        verify(!failed)
        compare(answer.ok, false)
        const expected = answer.error ? answer.error : "وضعیت صف دریافت نشد."
        compare(findChild(monitor, "actionMessage").text, expected)
        verify(findChild(monitor, "actionMessage").visible)
        compare(tile(monitor, "sent"), String(run.sent))
        compare(monitor.rows.length, 0)
        compare(tile(fresh, "sent"), "—")
        compare(findChild(fresh, "actionMessage").text, expected)

        verify(monitor.refresh())
        verify(!findChild(monitor, "actionMessage").visible)
        compare(monitor.rows.length, 30)
    }

    function test_resolveDelivery() {
        const run = MonitorSupport.runs()[2]
        const monitor = makeMonitor({ campaignId: run.id, mode: "issues" })
        verify(monitor.refresh())
        const uncertain = rowItems(monitor).filter(function (row) { return row.row.status === "uncertain" })
        verify(uncertain.length > 0)
        const queueId = uncertain[0].row.id
        const before = counts(run.id).uncertain
        mouseClick(findChild(uncertain[0], "confirmDeliveredButton"))
        compare(MonitorSupport.scalar("SELECT status FROM campaign_queue WHERE id=?", [queueId]), "sent")
        compare(monitor.actionMessage, "")
        compare(tile(monitor, "uncertain"), String(before - 1))

        // A row that is no longer open is refused in the manager's words; nothing is reloaded.
        monitor.resolve(queueId, "delivered")
        compare(findChild(monitor, "actionMessage").text, "این رکورد دیگر در وضعیت قابل تعیین نتیجه نیست.")
    }

    function test_retryRefused() {
        const run = MonitorSupport.runs()[2]
        const monitor = makeMonitor({ campaignId: run.id, mode: "issues" })
        verify(monitor.refresh())
        monitor.requestRetry(0)
        const dialog = findChild(monitor, "retryDialog")
        tryVerify(function () { return dialog.opened })
        compare(dialog.title, "تلاش مجدد برای همه ارسال‌های ناموفق")
        dialog.accept()
        compare(monitor.actionMessage, "تلاش مجدد فقط پس از پایان یا توقف کمپین امکان‌پذیر است.")
        monitor.requestRetry("12")
        compare(monitor.pendingRetryQueueId, 12)
        tryVerify(function () { return dialog.opened })
        compare(dialog.title, "تلاش مجدد برای این مخاطب")
        dialog.reject()
    }

    // Failures put back while no connection may send: the campaign neither starts nor resumes,
    // and the monitor says how many rows wait for the operator's start.
    function test_retryWaitsForAStart() {
        const run = MonitorSupport.runs()[1]
        verify(run.failed > 0)
        verify(MonitorSupport.exec("UPDATE account_policies SET enabled=0"))
        const monitor = makeMonitor({ campaignId: run.id, mode: "issues" })
        verify(monitor.refresh())
        monitor.pendingRetryQueueId = 0
        monitor.performRetry()
        verify(MonitorSupport.exec("UPDATE account_policies SET enabled=1"))
        const queued = Number(MonitorSupport.scalar("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status='pending'", [run.id]))
        verify(queued > 0)
        compare(monitor.actionMessage, queued + " ارسال در صف تلاش مجدد قرار گرفت؛ برای اجرای صف از دکمه ادامه کمپین استفاده کنید. موارد نامشخص همچنان از ارسال خودکار مستثنا هستند.")
        compare(monitor.page, 0)
        verify(!Campaigns.running)
        verify(findChild(monitor, "engineStatusLine").visible)
    }
}
