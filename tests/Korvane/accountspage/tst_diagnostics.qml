import QtQuick
import QtTest
import Korvane

// The connection-diagnostics dialog, and the page's lists when the registry cannot read them:
// the operator sees an error, never an empty list.
AccountsPageCase {
    name: "AccountsDiagnostics"

    property int personal: 0

    // The account the cases read; the empty-registry case takes it away.
    function init() {
        if (personal > 0 && rowOf(personal))
            return
        personal = Accounts.saveUserAccount("عیب\u200cیابی", "+989121110041").id
        verify(personal > 0)
    }

    function cleanup() {
        for (const table of ["communication_accounts", "contact_endpoints", "account_events"])
            TestSupport.repairTable(table)
        closePage()
    }

    function values(dialog) {
        const out = []
        for (let i = 0; i < 19; ++i)
            out.push(joinless(item("diagnosticsValue", item("diagnosticsLine" + i, dialog.contentItem)).text))
        return out
    }

    function openDiagnostics(id) {
        page.openConnectionDiagnostics(id)
        const dialog = page.connectionDiagnosticsDialog
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function test_accountNotSignedIn() {
        openPage()
        click(cardItem(personal, "cardDetailsButton"))
        const dialog = page.connectionDiagnosticsDialog
        tryCompare(dialog, "opened", true)
        compare(page.diagnosticsAccountId, personal)
        const shown = values(dialog)
        compare(shown[0], joinless("عیب\u200cیابی"))
        compare(shown[1], joinless("پیکربندی\u200cشده؛ آفلاین"))
        compare(shown[3], "شبکه: آفلاین")
        compare(shown[4], "آفلاین")
        compare(shown[6], "آفلاین")
        compare(shown[17], "خیر")
        compare(item("diagnosticsHealth", dialog.contentItem).text, "آفلاین")
        verify(!item("diagnosticsError", dialog.contentItem).visible)
        dialog.close()
    }

    function test_failedDiagnosticsReadIsShown() {
        openPage()
        verify(TestSupport.breakTable("communication_accounts"))
        const dialog = openDiagnostics(personal)
        const error = item("diagnosticsError", dialog.contentItem)
        verify(error.visible)
        compareText(error.text, "وضعیت اتصال خوانده نشد؛ پایگاه داده را بررسی کنید.")
        verify(TestSupport.repairTable("communication_accounts"))
        click(item("diagnosticsRefreshButton", dialog.contentItem))
        verify(!error.visible)
        compare(page.diagnostics.name, rowOf(personal).name)
        dialog.close()
    }

    function test_missingAccountShowsPlaceholders() {
        const gone = 900001
        verify(TestSupport.addConnectionEvents(gone, 3))
        openPage()
        const dialog = openDiagnostics(gone)
        compare(values(dialog), ["—", "", "", "شبکه: آفلاین", "آفلاین", "آفلاین", "آفلاین", "متوقف", "—", "—", "۰",
                                 "—", "—", "—", "—", "۰", "—", "خیر", "خیر"])
        verify(!item("diagnosticsLastError", dialog.contentItem).visible)
        compare(item("diagnosticsError", dialog.contentItem).text, "حساب پیدا نشد.")
        // The history outlives the account.
        compare(page.diagnosticEvents.length, 3)
        compare(page.diagnosticEvents[0].event_type, "stored_2")
        dialog.close()
    }

    function test_historyHoldsTheNewestForty() {
        const id = 900002
        verify(TestSupport.addConnectionEvents(id, 45))
        openPage()
        const dialog = openDiagnostics(id)
        compare(page.diagnosticEvents.length, 40)
        compare(page.diagnosticEvents[0].event_type, "stored_44")
        compare(page.diagnosticEvents[39].event_type, "stored_5")
        compare(item("diagnosticsHistory", dialog.contentItem).count, 40)
        // A refresh reads again; the dialog keeps its values until then.
        verify(TestSupport.addConnectionEvents(id, 1))
        compare(page.diagnosticEvents[0].event_type, "stored_44")
        click(item("diagnosticsRefreshButton", dialog.contentItem))
        compare(page.diagnosticEvents[0].created_at, "2026-03-01T08:00:00.000Z")
        dialog.close()
    }

    function test_failedHistoryReadIsShown() {
        openPage()
        verify(TestSupport.breakTable("account_events"))
        const dialog = openDiagnostics(personal)
        compare(page.diagnosticEvents.length, 0)
        const error = item("diagnosticsEventsError", dialog.contentItem)
        verify(error.visible)
        compareText(error.text, "تاریخچه اتصال خوانده نشد؛ پایگاه داده را بررسی کنید.")
        verify(TestSupport.repairTable("account_events"))
        click(item("diagnosticsRefreshButton", dialog.contentItem))
        verify(!error.visible)
        dialog.close()
    }

    function test_failedAccountReadKeepsTheList() {
        openPage()
        const shown = page.rows.length
        verify(shown > 0)
        verify(TestSupport.breakTable("communication_accounts"))
        click("accountsRefreshButton")
        const error = item("accountsReadError")
        verify(error.visible)
        compareText(error.text, "فهرست اتصال\u200cها خوانده نشد؛ پایگاه داده را بررسی کنید.")
        verify(!item("accountsEmpty").visible)
        compare(page.rows.length, shown)
        compare(page.currentUserAccountId > 0, true)

        // A page opened while the table is away shows the error, not "no accounts yet".
        openPage()
        compare(page.rows.length, 0)
        verify(item("accountsReadError").visible)
        verify(!item("accountsEmpty").visible)

        verify(TestSupport.repairTable("communication_accounts"))
        click("accountsRefreshButton")
        verify(!item("accountsReadError").visible)
        verify(page.rows.length > 0)
    }

    function test_failedEndpointReadIsShown() {
        openPage()
        click("endpointToolsToggle")
        verify(TestSupport.breakTable("contact_endpoints"))
        setText("endpointContactField", String(TestSupport.addCampaignContact("خطا", "+989121110055")))
        click("loadEndpointsButton")
        const error = item("endpointsError")
        verify(error.visible)
        compareText(error.text, "تخصیص\u200cهای این مخاطب خوانده نشد؛ پایگاه داده را بررسی کنید.")
        verify(!item("endpointsEmpty").visible)
        verify(TestSupport.repairTable("contact_endpoints"))
        click("loadEndpointsButton")
        verify(!error.visible)
        verify(item("endpointsEmpty").visible)
    }

    function test_emptyRegistryAndLayout_data() {
        return [
            {tag: "wide", width: 1000, metrics: 3, forms: 2},
            {tag: "between", width: 800, metrics: 3, forms: 1},
            {tag: "narrow", width: 700, metrics: 1, forms: 1}
        ]
    }

    function test_emptyRegistryAndLayout(data) {
        removeAllAccounts()
        openPage(data.width)
        compare(page.currentUserAccountId, 0)
        verify(!item("verificationBox").visible)
        verify(item("accountsEmpty").visible)
        verify(!item("accountsReadError").visible)
        compare(item("metricGrid").columns, data.metrics)
        compare(item("metricValue0").text, "۰")
        compare(item("metricValue2").text, "انتخاب نشده")
        // The first personal account found becomes current and is written back as selected.
        const id = Accounts.saveUserAccount("تازه", "+989121110042").id
        tryCompare(page, "currentUserAccountId", id)
        compare(Number(Accounts.selectedPersonalAccountId), id)
        verify(item("verificationBox").visible)
        compare(page.wide, data.forms === 2)
        verify(Accounts.deleteAccount(id))
    }
}
