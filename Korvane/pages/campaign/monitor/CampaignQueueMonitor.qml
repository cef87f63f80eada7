import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "QueueFormat.js" as QueueFormat

// The send queue of one campaign: counts by status, the rows a page at a time, and the operator's
// handling of deliveries that went wrong. It reloads itself while it is on screen and talks to the
// campaign manager directly; the host gives it only the campaign and the mode.
Rectangle {
    id: queueMonitor

    property CampaignPageState controller: null
    property int campaignId: 0
    property string mode: "queue"

    property var rows: []
    // The rows the list shows, each named by its queue id: the reload every few seconds changes
    // only the rows whose delivery moved, and the list stays where the operator scrolled it.
    readonly property KeyedRowModel rowModel: KeyedRowModel { keyField: "id" }
    onRowsChanged: rowModel.setRows(rows)
    property var counts: ({})
    // Whether `counts` holds an answer for the campaign shown; a failed first read shows no figure.
    property bool countsKnown: false
    property string actionMessage: ""
    property int pendingRetryQueueId: 0
    property int refreshMs: 2500
    property int page: 0
    property int pageSize: 100
    readonly property int rowCount: mode === "issues" ? countValue(counts, "issues") : countValue(counts, "total")
    readonly property string engineStatus: String(Campaigns.status || "").trim()

    function countValue(source, key) {
        if (!source || typeof source !== "object")
            return 0
        const value = Number(source[key])
        return isFinite(value) ? value : 0
    }

    function count(status) {
        return countValue(counts, status)
    }

    function statusText(status, retryAt) {
        return QueueFormat.statusText(status, retryAt, Date.now())
    }

    // The due time of an automatic retry as a local date and time of the Persian (Iran) locale.
    function retryAtText(value) {
        const due = QueueFormat.parseInstant(value)
        if (due === null)
            return "زمان‌بندی ثبت نشده"
        return due.toLocaleString(Qt.locale("fa_IR"), Locale.ShortFormat)
    }

    // Reloads the counts and then the current page; false when either read was refused.
    function refresh() {
        if (campaignId <= 0) {
            rows = []
            counts = { total: 0, issues: 0 }
            countsKnown = true
            page = 0
            return true
        }
        const answer = Campaigns.campaignQueueStatusCounts(campaignId)
        if (!answer || answer.ok !== true) {
            rows = []
            actionMessage = answer && answer.error ? String(answer.error) : "وضعیت صف دریافت نشد."
            return false
        }
        counts = answer
        countsKnown = true
        const last = QueueFormat.lastPage(rowCount, pageSize)
        if (page > last)
            page = last
        const pageAnswer = Campaigns.campaignQueuePage(campaignId, page * pageSize, pageSize, mode === "issues")
        if (!pageAnswer || pageAnswer.ok !== true) {
            rows = []
            actionMessage = pageAnswer && pageAnswer.error ? String(pageAnswer.error) : "صف کمپین دریافت نشد."
            return false
        }
        actionMessage = ""
        rows = Array.isArray(pageAnswer.rows) ? pageAnswer.rows : []
        return true
    }

    function requestRetry(queueId) {
        const id = Number(queueId)
        pendingRetryQueueId = isFinite(id) ? id : 0
        retryDialog.open()
    }

    // Puts the definite failures back into the queue, then starts or resumes the campaign.
    function performRetry() {
        const answer = Campaigns.retryFailedCampaignDeliveries(campaignId, pendingRetryQueueId)
        if (!answer || answer.ok !== true) {
            actionMessage = answer && answer.error ? String(answer.error) : "آماده‌سازی تلاش مجدد ناموفق بود."
            return
        }
        let started = Campaigns.startCampaign(campaignId, 5000)
        if (!started)
            started = Campaigns.resumeCampaign(campaignId)
        const queuedNumber = Number(answer.queued)
        const queued = isFinite(queuedNumber) ? queuedNumber : 0
        const outcome = started ? "تلاش مجدد برای " + queued + " ارسال ناموفق آغاز شد."
            : queued + " ارسال در صف تلاش مجدد قرار گرفت؛ برای اجرای صف از دکمه ادامه کمپین استفاده کنید. موارد نامشخص همچنان از ارسال خودکار مستثنا هستند."
        page = 0
        if (refresh())
            actionMessage = outcome
    }

    function resolve(queueId, resolution) {
        const answer = Campaigns.resolveDeliveryIssue(Number(queueId), resolution)
        if (answer && answer.ok === true) {
            actionMessage = ""
            refresh()
        } else {
            actionMessage = answer && answer.error ? String(answer.error) : "ثبت نتیجه ارسال ناموفق بود."
        }
    }

    onCampaignIdChanged: {
        page = 0
        countsKnown = false
        if (visible)
            refresh()
    }
    onModeChanged: {
        page = 0
        if (visible)
            refresh()
    }
    onVisibleChanged: {
        if (visible)
            refresh()
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    color: Theme.background
    implicitWidth: 900
    implicitHeight: 620

    Timer {
        id: refreshTimer
        objectName: "queueRefreshTimer"
        interval: queueMonitor.refreshMs
        repeat: true
        running: queueMonitor.visible && queueMonitor.campaignId > 0
        onTriggered: queueMonitor.refresh()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            Label {
                objectName: "queueTitle"
                Layout.fillWidth: true
                text: queueMonitor.mode === "issues" ? "جدول ارسال‌های ناموفق و موارد نیازمند بررسی"
                    : queueMonitor.mode === "live" ? "مانیتور زنده ارسال" : "صف ارسال کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                objectName: "rangeText"
                text: QueueFormat.rangeText(queueMonitor.page, queueMonitor.pageSize, queueMonitor.rowCount)
                font.family: Theme.fontFamily
                color: Theme.textSecondary
            }
            AppButton {
                objectName: "previousPageButton"
                Layout.fillWidth: false
                text: "قبلی"
                btnColor: Theme.surfaceMuted
                enabled: queueMonitor.page > 0
                onClicked: {
                    queueMonitor.page = Math.max(0, queueMonitor.page - 1)
                    queueMonitor.refresh()
                }
            }
            AppButton {
                objectName: "nextPageButton"
                Layout.fillWidth: false
                text: "بعدی"
                btnColor: Theme.surfaceMuted
                enabled: (queueMonitor.page + 1) * queueMonitor.pageSize < queueMonitor.rowCount
                onClicked: {
                    queueMonitor.page = queueMonitor.page + 1
                    queueMonitor.refresh()
                }
            }
            AppButton {
                objectName: "reloadButton"
                Layout.fillWidth: false
                text: "به‌روزرسانی"
                iconName: "action_refresh"
                btnColor: Theme.surfaceMuted
                onClicked: queueMonitor.refresh()
            }
            AppButton {
                objectName: "retryAllButton"
                Layout.fillWidth: false
                visible: queueMonitor.mode === "issues"
                text: "تلاش مجدد همه ناموفق‌ها"
                iconName: "action_refresh"
                btnColor: Theme.warning
                enabled: queueMonitor.count("failed") > 0
                onClicked: queueMonitor.requestRetry(0)
            }
        }

        Label {
            objectName: "actionMessage"
            Layout.fillWidth: true
            visible: queueMonitor.actionMessage !== ""
            text: queueMonitor.actionMessage
            font.family: Theme.fontFamily
            color: Theme.danger
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "descriptionLine"
            Layout.fillWidth: true
            text: queueMonitor.campaignId <= 0 ? "ابتدا یک کمپین را از فهرست کمپین‌ها انتخاب کنید."
                : queueMonitor.mode === "issues"
                  ? "فهرست ارسال‌های ناموفق و نتایج نامشخص. تلاش مجدد فقط برای خطاهای قطعی فعال است؛ موارد نامشخص باید ابتدا بررسی شوند."
                  : "این صفحه وضعیت صف کمپین انتخاب‌شده را نشان می‌دهد."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "engineStatusLine"
            Layout.fillWidth: true
            visible: queueMonitor.campaignId > 0 && queueMonitor.engineStatus !== ""
            text: "وضعیت موتور صف: " + Campaigns.status
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.primary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        Flow {
            objectName: "countsStrip"
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [["pending", "در انتظار"], ["sending", "در حال ارسال"], ["sent", "موفق"],
                        ["failed", "ناموفق"], ["uncertain", "نیازمند بررسی"],
                        ["retry", "تلاش مجدد زمان‌بندی‌شده"]]
                Rectangle {
                    id: countTile
                    required property var modelData
                    objectName: "countTile_" + modelData[0]
                    width: 145
                    height: 54
                    radius: Theme.radiusMd
                    color: Theme.card
                    border.width: 1
                    border.color: Theme.border
                    Column {
                        anchors.centerIn: parent
                        Label {
                            objectName: "countValue"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: queueMonitor.countsKnown ? String(queueMonitor.count(countTile.modelData[0])) : "—"
                            font.family: Theme.fontFamily
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.textColor
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: countTile.modelData[1]
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            color: Theme.textSecondary
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: Theme.radiusLg
            color: Theme.card
            border.width: 1
            border.color: Theme.border

            ListView {
                id: rowList
                objectName: "queueRowList"
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6
                clip: true
                model: queueMonitor.rowModel
                boundsBehavior: Flickable.StopAtBounds
                delegate: QueueMonitorRow {
                    id: queueRow
                    width: rowList.width
                    mode: queueMonitor.mode
                    statusText: queueMonitor.statusText(queueRow.status, queueRow.row.next_retry_at)
                    retryAtText: queueMonitor.retryAtText(queueRow.row.next_retry_at)
                    onResolveRequested: (queueId, resolution) => queueMonitor.resolve(queueId, resolution)
                    onRetryRequested: queueId => queueMonitor.requestRetry(queueId)
                }
            }
            Label {
                objectName: "emptyListText"
                anchors.centerIn: parent
                visible: rowList.count === 0
                text: queueMonitor.campaignId > 0 ? "صفی برای نمایش وجود ندارد." : "کمپینی انتخاب نشده است."
                font.family: Theme.fontFamily
                color: Theme.textSecondary
            }
        }
    }

    AppDialog {
        id: retryDialog
        objectName: "retryDialog"
        modal: true
        width: Math.max(280, Math.min(queueMonitor.width - 32, 520))
        title: queueMonitor.pendingRetryQueueId > 0 ? "تلاش مجدد برای این مخاطب" : "تلاش مجدد برای همه ارسال‌های ناموفق"
        standardButtons: Dialog.Yes | Dialog.Cancel
        onAccepted: queueMonitor.performRetry()

        Label {
            Layout.fillWidth: true
            text: "فقط موارد دارای خطای قطعی دوباره در صف قرار می‌گیرند. موارد «نیازمند بررسی» عمداً ارسال مجدد نمی‌شوند تا از ارسال تکراری جلوگیری شود. سوابق تلاش قبلی حفظ خواهد شد. ادامه می‌دهید؟"
            font.family: Theme.fontFamily
            color: Theme.textColor
            wrapMode: Text.WordWrap
        }
    }
}
