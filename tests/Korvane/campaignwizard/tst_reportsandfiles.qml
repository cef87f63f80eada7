import QtQuick
import QtTest
import Korvane

// The analytics and reports sections, the delivery-issue decisions and the CSV choosers on the
// real campaign manager, with delivery histories written by the send queue's own transactions
// and real files in the test's folder.
Item {
    id: root
    width: 1100
    height: 900

    TestCase {
        id: testCase
        name: "ReportsAndFiles"
        when: windowShown

        // Oldest first: the first has finished, the second is still running.
        property var history: []

        Component { id: pageComponent; WizardPage {} }

        function initTestCase() {
            history = WizardSupport.makeDeliveryHistory(2, 40)
            compare(history.length, 2)
        }

        function makePage(section) {
            const page = createTemporaryObject(pageComponent, root, { activeSection: section })
            verify(page !== null)
            page.refreshCampaignRows()
            return page
        }

        function child(page, name) {
            const item = findChild(page, name)
            verify(item !== null, name)
            return item
        }

        function issuesOf(campaignId, status) {
            const issues = Campaigns.campaignDeliveryIssues(campaignId)
            const found = []
            for (let i = 0; i < issues.length; ++i) {
                if (issues[i].status === status)
                    found.push(issues[i])
            }
            return found
        }

        function test_reportLine() {
            const page = makePage("reports")
            page.selectedCampaign = 0
            child(page, "showReportButton").clicked()
            compare(page.notice, "")
            verify(!child(page, "accountAnalyticsButton").enabled)
            verify(!child(page, "issuesButton").enabled)
            verify(child(page, "issuesEmptyText").visible)

            page.selectedCampaign = history[0]
            child(page, "showReportButton").clicked()
            const report = Campaigns.report(history[0])
            compare(page.notice, "ارسال موفق: " + page.faNumber(report.sent || 0) + " | ناموفق: " + page.faNumber(report.failed || 0)
                    + " | در انتظار: " + page.faNumber(report.pending || 0) + " | لغو اشتراک: " + page.faNumber(report.unsubscribed || 0)
                    + " | مخاطبان لغو اشتراک: " + page.faNumber(report.unsubscribed_contacts || 0)
                    + " | نامشخص: " + page.faNumber(report.uncertain || 0)
                    + " | لغو ارسال با توقف: " + page.faNumber(report.cancelled || 0)
                    + " | ردشده: " + page.faNumber(report.skipped || 0))
            verify(Number(report.sent) > 0)
            compare(child(page, "reportsNoticeEcho").text, page.notice)

            // A campaign that does not exist answers zeros, shown as zeros.
            page.selectedCampaign = 999999
            child(page, "showReportButton").clicked()
            compare(page.notice, "ارسال موفق: ۰ | ناموفق: ۰ | در انتظار: ۰ | لغو اشتراک: ۰ | مخاطبان لغو اشتراک: ۰ | نامشخص: ۰"
                    + " | لغو ارسال با توقف: ۰ | ردشده: ۰")
        }

        function test_connectionFigures() {
            const page = makePage("reports")
            page.selectedCampaign = history[0]
            child(page, "accountAnalyticsButton").clicked()
            verify(page.campaignAccountAnalyticsRows.length > 0)
            const cards = []
            for (let i = 0; i < page.campaignAccountAnalyticsRows.length; ++i) {
                const row = page.campaignAccountAnalyticsRows[i]
                const troubled = Number(row.failed) > 0 || Number(row.uncertain) > 0
                cards.push(troubled)
            }
            const texts = []
            const repeaterCards = findAll(page.reportsSection, "accountRateText")
            compare(repeaterCards.length, page.campaignAccountAnalyticsRows.length)
            for (let j = 0; j < repeaterCards.length; ++j) {
                const row = page.campaignAccountAnalyticsRows[j]
                compare(repeaterCards[j].text, "تلاش\u200Cها: " + page.faNumber(Number(row.attempts || 0))
                        + " | نرخ موفقیت قطعی: " + page.faNumber(Number(row.success_rate).toFixed(2)) + "%")
                compare(Qt.colorEqual(repeaterCards[j].color, Theme.warningText), cards[j])
            }
            page.activeSection = "analytics"
            verify(Frames.rendered(page))
            compare(findAll(page.reportsSection, "accountRateText").length, 0)
        }

        // Every item under the item whose objectName is the name, in tree order.
        function findAll(item, name) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const kid = item.children[i]
                if (kid.objectName === name)
                    found.push(kid)
                found = found.concat(findAll(kid, name))
            }
            return found
        }

        function test_issueDecisions_data() {
            return [
                { tag: "delivered on an uncertain row", campaign: 1, status: "uncertain", resolution: "delivered",
                  notice: "تحویل پیام ثبت شد.", color: "#15803d", row: "sent" },
                { tag: "not delivered on a failed row", campaign: 0, status: "failed", resolution: "confirm_not_delivered",
                  notice: "عدم تحویل ثبت شد؛ کمپین در حالت توقف است و برای ارسال مجدد باید آن را ادامه دهید.", color: "#15803d",
                  row: "pending", campaignStatus: "paused" }
            ]
        }

        function test_issueDecisions(data) {
            const campaign = history[data.campaign]
            const issues = issuesOf(campaign, data.status)
            verify(issues.length > 0, "no " + data.status + " row")
            const issue = issues[0]
            const page = makePage("reports")
            page.selectedCampaign = campaign
            child(page, "issuesButton").clicked()
            const cards = findAll(page.reportsSection, "issueCard")
            compare(cards.length, page.campaignIssueRows.length)
            let card = null
            for (let i = 0; i < cards.length; ++i) {
                if (Number(cards[i].modelData.queue_id) === Number(issue.queue_id))
                    card = cards[i]
            }
            verify(card !== null)
            // Both decisions are offered for failed and uncertain rows alike.
            const button = findChild(card, data.resolution === "delivered" ? "issueDeliveredButton" : "issueNotDeliveredButton")
            verify(findChild(card, "issueDeliveredButton").visible)
            verify(findChild(card, "issueNotDeliveredButton").visible)
            button.clicked()
            const dialog = page.deliveryDialogs.issueResolutionDialog
            tryVerify(function() { return dialog.opened })
            compare(dialog.title, data.resolution === "delivered" ? "ثبت تحویل پیام" : "اجازه ارسال مجدد")
            // Cancel first: nothing is decided and the pick stays.
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(String(WizardSupport.scalar("SELECT status FROM campaign_queue WHERE id=?", [issue.queue_id])), data.status)
            compare(Number(page.selectedIssue.queue_id), Number(issue.queue_id))
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, data.notice)
            compare(String(page.noticeColor), data.color)
            compare(String(WizardSupport.scalar("SELECT status FROM campaign_queue WHERE id=?", [issue.queue_id])), data.row)
            if (data.campaignStatus)
                compare(Campaigns.campaignDetails(campaign).status, data.campaignStatus)
            for (let j = 0; j < page.campaignIssueRows.length; ++j) {
                if (data.row !== data.status)
                    verify(Number(page.campaignIssueRows[j].queue_id) !== Number(issue.queue_id))
            }
        }

        // A decision on a row that was settled meanwhile sends the remembered queue id; the
        // manager refuses it with its reason and the row stays as settled.
        function test_staleIssueIsRefused() {
            const issue = issuesOf(history[1], "uncertain")[0]
            verify(issue !== undefined)
            const page = makePage("reports")
            page.selectedCampaign = history[1]
            page.selectedIssue = issue
            page.issueResolution = "delivered"
            page.deliveryDialogs.acceptIssueResolution()
            compare(page.notice, "تحویل پیام ثبت شد.")
            page.issueResolution = "confirm_not_delivered"
            page.deliveryDialogs.acceptIssueResolution()
            compare(page.notice, "این رکورد دیگر در وضعیت قابل تعیین نتیجه نیست.")
            compare(String(page.noticeColor), "#dc2626")
            compare(String(WizardSupport.scalar("SELECT status FROM campaign_queue WHERE id=?", [issue.queue_id])), "sent")
        }

        // The service's words stay on the card as they were recorded; a line under them says
        // what they mean in Persian.
        function test_issueReasonInPersian_data() {
            return [
                { tag: "link the personal account could not resolve", error: "could not resolve link \"u0short1\"",
                  reason: "پیوند یا شناسه «\u2066u0short1\u2069» پیدا نشد؛ درستی آن را بررسی کنید. این اتصال به این گیرنده راه نداشت؛ «تلاش مجدد همه ناموفق\u200cها» آن را با اتصال دیگری از این کمپین که به او راه دارد امتحان می\u200cکند." },
                { tag: "bot refusal of the chat", error: "INVALID_INPUT",
                  reason: "این اتصال به این گیرنده راه نداشت؛ «تلاش مجدد همه ناموفق\u200cها» آن را با اتصال دیگری از این کمپین که به او راه دارد امتحان می\u200cکند." },
                { tag: "rate limit", error: "FLOOD_WAIT",
                  reason: "سرویس ارسال این اتصال را به\u200cخاطر تعداد زیاد درخواست\u200cها موقتاً نپذیرفت." },
                { tag: "network", error: "NETWORK_ERROR: connection refused",
                  reason: "ارتباط با سرور برقرار نشد. اتصال اینترنت و دسترسی شبکه را بررسی کنید.\nجزئیات: connection refused" },
                { tag: "unknown words", error: "something odd happened",
                  reason: "سرویس این ارسال را نپذیرفت؛ متن خطای سرویس در خط بالا برای پشتیبانی آمده است." },
                { tag: "Persian already", error: "اتصال\u200cهایی که این گیرنده را امتحان کردند به او نرسیدند.", reason: "" },
                { tag: "none", error: "", reason: "" }
            ]
        }

        function test_issueReasonInPersian(data) {
            const page = makePage("reports")
            page.selectedCampaign = history[0]
            page.campaignIssueRows = [{ queue_id: 7, name: "Reza", status: "failed", attempts: 1, error: data.error }]
            const card = findAll(page.reportsSection, "issueCard")[0]
            // Latin words stay left to right inside the Persian line.
            const recorded = data.error === "" ? "جزئیات خطا ثبت نشده است"
                           : /[\u0600-\u06FF]/.test(data.error) ? data.error : "\u2066" + data.error + "\u2069"
            verify(findChild(card, "issueText").text.endsWith("\n" + recorded))
            const reason = findChild(card, "issueReason")
            compare(reason.text, data.reason)
            compare(reason.visible, data.reason !== "")
        }

        function test_issueWithoutErrorText() {
            const page = makePage("reports")
            page.selectedCampaign = history[0]
            page.campaignIssueRows = [{ queue_id: 5, name: "Sara", status: "failed", attempts: 2, error: "" }]
            const text = findAll(page.reportsSection, "issueText")[0].text
            compare(text, "صف: ۵ | مخاطب: Sara | وضعیت: failed | تلاش: ۲\nجزئیات خطا ثبت نشده است")
            page.selectedIssue = null
            page.deliveryDialogs.acceptIssueResolution()
            compare(page.notice, "")
        }

        function test_analyticsList() {
            const page = makePage("analytics")
            page.analyticsFrom = ""
            page.analyticsTo = ""
            child(page, "analyticsRefreshButton").clicked()
            const rows = page.campaignAnalyticsRows
            verify(rows.length >= 2)
            compare(page.notice, "گزارش تحلیلی به\u200Cروزرسانی شد؛ تعداد کمپین\u200Cها: " + page.faNumber(rows.length))
            compare(String(page.noticeColor), "#2563eb")
            const counts = findAll(page.analyticsSection, "analyticsCounts")
            compare(counts.length, rows.length)
            const bars = findAll(page.analyticsSection, "analyticsSuccessBar")
            for (let i = 0; i < rows.length; ++i) {
                const r = rows[i]
                compare(counts[i].text, "کل: " + page.faNumber(r.total) + " | موفق: " + page.faNumber(r.sent)
                        + " | ناموفق: " + page.faNumber(r.failed) + " | نرخ موفقیت: "
                        + page.faNumber(Number(r.success_rate).toFixed(2)) + "%")
                compare(bars[i].visible, Number(r.sent) + Number(r.failed) > 0)
            }

            // A malformed date keeps the rows and says so; an end before the start lists nothing.
            page.analyticsFrom = "1405/13/01"
            child(page, "analyticsRefreshButton").clicked()
            compare(page.notice, "تاریخ\u200Cها را به شکل شمسی سال/ماه/روز وارد کنید؛ نمونه: ۱۴۰۵/۰۹/۰۲")
            compare(page.campaignAnalyticsRows.length, rows.length)
            page.analyticsFrom = "1405/09/02"
            page.analyticsTo = "1405/01/01"
            child(page, "analyticsRefreshButton").clicked()
            compare(page.notice, "گزارش تحلیلی به\u200Cروزرسانی شد؛ تعداد کمپین\u200Cها: ۰")
            verify(child(page, "analyticsEmptyText").visible)
            compare(findAll(page.analyticsSection, "analyticsCard").length, 0)
        }

        function test_rateAndBar_data() {
            return [
                { tag: "nothing decided", row: { sent: 0, failed: 0, success_rate: 0 }, rate: "۰.۰۰", bar: false },
                { tag: "two of three", row: { sent: 2, failed: 1, success_rate: 200 / 3 }, rate: "۶۶.۶۷", bar: true, width: 2 / 3 },
                { tag: "all sent", row: { sent: 4, failed: 0, success_rate: 100 }, rate: "۱۰۰.۰۰", bar: true, width: 1 }
            ]
        }

        function test_rateAndBar(data) {
            const page = makePage("analytics")
            const row = { campaign_id: 1, title: "T", status: "odd_status", created_at: "", total: 3, pending: 0,
                          unsubscribed: 0, unsubscribed_contacts: 0, uncertain: 0, error_count: 0 }
            row.sent = data.row.sent
            row.failed = data.row.failed
            row.success_rate = data.row.success_rate
            page.campaignAnalyticsRows = [row]
            const counts = findAll(page.analyticsSection, "analyticsCounts")[0]
            verify(counts.text.endsWith("نرخ موفقیت: " + data.rate + "%"))
            const bar = findAll(page.analyticsSection, "analyticsSuccessBar")[0]
            compare(bar.visible, data.bar)
            if (data.bar)
                fuzzyCompare(findChild(bar, "successFill").width, bar.width * data.width, 0.5)
            const title = findAll(page.analyticsSection, "analyticsTitle")[0]
            compare(title.text, "T  |  odd_status")
            verify(Qt.colorEqual(title.color, Theme.textSecondary))
        }

        // The chooser's file goes to the manager's worker; the notice comes with its answer.
        function importFile(page, url) {
            page.csvDialogs.acceptContactsImport(url)
            tryVerify(function() { return !Campaigns.contactWorkBusy && page.notice.indexOf("در حال ورود") !== 0 },
                      30000, page.notice)
        }

        function test_contactsCsvImport() {
            const page = makePage("audience")
            const path = WizardSupport.writeFile("contacts.csv",
                    "name,phone,chat_id,segment,tags\nNima,+989121234567,,csv,\nLeyla,,u0leyla,csv,\nbroken\n")
            importFile(page, "file://" + path)
            compare(page.notice, "ورود انجام شد؛ جدید: ۲، به\u200Cروزشده: ۰، ردشده: ۱."
                    + " سطر ۴: سطر جز نام ستونی ندارد؛ شماره یا chat_id لازم است.")
            compare(String(page.noticeColor), "#15803d")
            compare(page.activeSection, "list")
            verify(page.refreshCount > 0)
            compare(String(WizardSupport.scalar("SELECT segment FROM campaign_contacts WHERE chat_id='u0leyla'")), "csv")

            const refreshes = page.refreshCount
            page.activeSection = "audience"
            verify(Frames.rendered(page))
            const bad = WizardSupport.writeFile("bad.csv", "name,phone\n\"open,+98912\n")
            importFile(page, "file://" + bad)
            compare(page.notice, "ساختار CSV نامعتبر است؛ یکی از فیلدهای نقل\u200Cقول\u200Cشده بسته نشده است."
                    + " نقل\u200Cقول بازشده در سطر ۲ بسته نشده است.")
            compare(String(page.noticeColor), "#dc2626")
            compare(page.activeSection, "audience")
            compare(page.refreshCount, refreshes + 1)

            // A plain list of numbers makes no contact: the notice says so and why, not in green.
            const plain = WizardSupport.writeFile("numbers.txt", "09121234001\n09121234002\n09121234003\n")
            importFile(page, "file://" + plain)
            verify(page.notice.indexOf("هیچ مخاطبی وارد نشد؛ ۳ سطر رد شد") === 0, page.notice)
            verify(page.notice.indexOf("ورود شماره\u200Cها به گروه") > 0, page.notice)
            verify(String(page.noticeColor) !== "#15803d")
            compare(page.activeSection, "audience")
        }

        // A full disk part way through a large file: the notice says the disk is full, in the
        // error colour, with what was kept; the kept contacts are there, whole. The page limit
        // holds on the main connection only, so the answer is the call's there, shown as the
        // worker's would be.
        function test_contactsCsvImportOnAFullDisk() {
            const page = makePage("audience")
            let text = "name,phone\n"
            for (let i = 0; i < 5000; ++i)
                text += "Contact number " + i + ",0912" + (1000000 + i) + "\n"
            const path = WizardSupport.writeFile("big-contacts.csv", text)
            const before = Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts"))
            const pages = Number(WizardSupport.scalar("PRAGMA page_count"))
            verify(WizardSupport.exec("PRAGMA max_page_count = " + (pages + 120)))
            page.csvDialogs.showContactsImport(Campaigns.importCsv(path))
            verify(WizardSupport.exec("PRAGMA max_page_count = 1073741823"))
            verify(page.notice.indexOf("ورود کامل نشد: دیسک پر است") === 0, page.notice)
            verify(page.notice.indexOf("ذخیره\u200Cنشده: ") > 0, page.notice)
            compare(String(page.noticeColor), "#dc2626")
            compare(page.activeSection, "audience")
            const kept = Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts")) - before
            verify(kept >= 500 && kept < 5000, String(kept))
            verify(page.notice.indexOf("جدید: " + page.faNumber(kept) + "،") > 0, page.notice)
            compare(String(WizardSupport.scalar("PRAGMA integrity_check")), "ok")
        }

        function test_csvExports_data() {
            return [
                { tag: "contacts", call: "acceptContactsExport", ok: "خروجی CSV ذخیره شد.", failed: "ذخیره خروجی CSV ناموفق بود.",
                  header: "name,phone,chat_id,segment,tags,suppressed" },
                { tag: "suppression list", call: "acceptSuppressionExport", ok: "فهرست عدم دریافت صادر شد.",
                  failed: "خروجی فهرست عدم دریافت ناموفق بود.", header: "name,phone,chat_id,updated_at" },
                { tag: "campaign reports", call: "acceptReportsExport", ok: "گزارش تحلیلی کمپین\u200Cها در قالب CSV ذخیره شد.",
                  failed: "خروجی ناموفق بود؛ مجوز نوشتن فایل را بررسی کنید.", header: "" }
            ]
        }

        function test_csvExports(data) {
            const page = makePage("analytics")
            page.analyticsFrom = ""
            page.analyticsTo = ""
            const path = WizardSupport.pathOf("export-" + data.call + ".csv")
            page.csvDialogs[data.call]("file://" + path)
            compare(page.notice, data.ok)
            compare(String(page.noticeColor), "#15803d")
            verify(WizardSupport.fileExists(path))
            const text = WizardSupport.fileText(path)
            if (data.header !== "")
                verify(text.indexOf(data.header) === 0, text.substring(0, 80))
            else
                verify(text.length > 0)
            const missing = WizardSupport.pathOf("no-such-folder/out.csv")
            page.csvDialogs[data.call]("file://" + missing)
            compare(page.notice, data.failed)
            compare(String(page.noticeColor), "#dc2626")
            verify(!WizardSupport.fileExists(missing))
        }

        function test_reportsExportReadsTheFieldsNow() {
            const page = makePage("analytics")
            const path = WizardSupport.pathOf("report-range.csv")
            page.analyticsFrom = "۱۴۰۵/۹/۲"
            page.analyticsTo = "bad"
            page.csvDialogs.acceptReportsExport("file://" + path)
            compare(page.notice, "تاریخ شمسی معتبر نیست؛ نمونه: ۱۴۰۵/۰۹/۰۲")
            verify(!WizardSupport.fileExists(path))
            page.analyticsTo = "1405/01/01"
            page.csvDialogs.acceptReportsExport("file://" + path)
            compare(page.notice, "خروجی ناموفق بود؛ مجوز نوشتن فایل را بررسی کنید.")
            verify(!WizardSupport.fileExists(path))
        }
    }
}
