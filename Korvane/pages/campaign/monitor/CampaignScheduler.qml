import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat
import "SchedulerFormat.js" as SchedulerFormat

// The calendar section: every campaign waiting for its scheduled start, on a Jalali month and in
// a list, with the scheduler's counters and the warning about uncertain deliveries. The list
// starts a campaign at once or cancels its schedule; outcomes go to the page's notice.
Rectangle {
    id: scheduler

    property CampaignPageState controller: null
    property var rows: []
    property var snapshot: ({})
    property var recovery: ({})
    property int jalaliYear: 0
    property int jalaliMonth: 0

    readonly property bool managerRunning: Campaigns.running
    readonly property bool snapshotFailed: snapshot && snapshot.ok === false
    readonly property bool recoveryFailed: recovery && recovery.ok === false
    readonly property var tileCaptions: ["کمپین‌های زمان‌بندی‌شده", "در انتظار اجرا", "زمان‌بندی فعال"]
    readonly property var tileIcons: ["emoji_calendar", "action_play", "action_check"]
    readonly property var tileValues: snapshotFailed
        ? ["—", "—", "—"]
        : [String(Number(snapshot.scheduled_count) || 0), String(Number(snapshot.due_count) || 0),
           snapshot.scheduler_active === true ? "فعال" : "متوقف"]
    readonly property bool uncertainWaiting: {
        if (!recovery || recovery.ok !== true || !Array.isArray(recovery.campaigns))
            return false
        for (let i = 0; i < recovery.campaigns.length; ++i) {
            if (Number(recovery.campaigns[i].uncertain) > 0)
                return true
        }
        return false
    }

    function faNumber(value) {
        return controller ? controller.faNumber(value) : String(value)
    }

    function initMonth() {
        const today = JalaliCalendar.todayJalaliParts()
        if (today.length >= 2) {
            jalaliYear = Number(today[0])
            jalaliMonth = Number(today[1])
        }
    }

    function shiftMonth(delta) {
        const shifted = SchedulerFormat.shiftMonth(jalaliYear, jalaliMonth, delta)
        jalaliYear = shifted[0]
        jalaliMonth = shifted[1]
    }

    function recurrenceLabel(row) {
        return SchedulerFormat.recurrenceLabel(row, faNumber)
    }

    function jalaliDateTime(value) {
        const text = value === undefined || value === null ? "" : String(value)
        if (text === "")
            return "—"
        const seconds = SchedulerFormat.startSeconds(text)
        return seconds === null ? text : faNumber(JalaliCalendar.formatJalali(seconds))
    }

    function refresh() {
        rows = controller
            ? controller.toPlainJsArray(Campaigns.campaigns(), "campaigns").filter(function (row) { return row.status === "scheduled" })
            : []
        snapshot = Campaigns.campaignSchedulerSnapshot()
        recovery = Campaigns.campaignRecoverySnapshot(0)
    }

    function tell(ok, success, failure) {
        if (!controller)
            return
        controller.notice = ok ? success : failure
        controller.noticeColor = ok ? Theme.noticeSuccess : Theme.noticeFailure
    }

    function runNow(row) {
        tell(Campaigns.startScheduledCampaignNow(Number(row.id)), "کمپین زمان‌بندی‌شده اجرا شد.",
             "اجرای فوری انجام نشد؛ وضعیت اتصال و ایمنی را بررسی کنید.")
        refresh()
    }

    function cancelSchedule(row) {
        const ok = Number(row.recurrence_enabled) ? Campaigns.cancelRecurringCampaign(Number(row.id))
                                                  : Campaigns.cancelScheduledCampaign(Number(row.id))
        tell(ok, "زمان‌بندی لغو شد.", "لغو زمان‌بندی انجام نشد.")
        refresh()
    }

    Component.onCompleted: {
        initMonth()
        if (visible)
            refresh()
    }
    onVisibleChanged: {
        if (visible)
            refresh()
    }
    // The host can hand over its page after the calendar is made and shown (the section is
    // loaded before its page arrives): the rows read without it were none, so read them again.
    onControllerChanged: {
        if (visible)
            refresh()
    }

    Connections {
        target: Campaigns
        function onDataChanged() {
            if (scheduler.visible)
                scheduler.refresh()
        }
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    color: Theme.background
    implicitWidth: 1000
    implicitHeight: content.implicitHeight + 2 * Theme.spacingMd

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "تقویم و زمان‌بندی کمپین‌ها"
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            AppButton {
                objectName: "schedulerRefreshButton"
                Layout.fillWidth: false
                text: "بروزرسانی"
                iconName: "action_refresh"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                onClicked: scheduler.refresh()
            }
        }

        GridLayout {
            objectName: "schedulerTiles"
            Layout.fillWidth: true
            columns: MonitorFormat.columnsFor(scheduler.width, [[900, 3], [540, 2]], 1)
            rowSpacing: Theme.spacingSm
            columnSpacing: Theme.spacingSm
            // Three tiles made once: a reload changes their values, never the tiles, because
            // a Repeater that rebuilds its items inside a grid layout leaves the layout with
            // deleted items on its next polish.
            Repeater {
                model: scheduler.tileCaptions.length
                Rectangle {
                    id: counterTile
                    required property int index
                    readonly property var modelData: [scheduler.tileCaptions[index], scheduler.tileValues[index],
                                                      scheduler.tileIcons[index]]
                    objectName: "schedulerTile" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 76
                    radius: Theme.radiusMd
                    color: Theme.card
                    border.width: 1
                    border.color: Theme.border
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: Theme.spacingSm
                        Item {
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            AppIcon {
                                anchors.centerIn: parent
                                iconName: counterTile.modelData[2]
                                iconSize: 20
                                iconColor: Theme.primary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "schedulerTileValue"
                                text: counterTile.modelData[1]
                                font.family: Theme.fontFamily
                                font.pixelSize: 17
                                font.bold: true
                                color: Theme.textColor
                            }
                            Label {
                                Layout.fillWidth: true
                                text: counterTile.modelData[0]
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                                color: Theme.textSecondary
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                    }
                }
            }
        }

        // A read of the scheduler or of the uncertain deliveries that failed is said, not shown
        // as an idle scheduler or as "nothing uncertain".
        Label {
            objectName: "schedulerReadError"
            Layout.fillWidth: true
            visible: scheduler.snapshotFailed || scheduler.recoveryFailed
            text: scheduler.snapshotFailed
                  ? "وضعیت زمان‌بندی دریافت نشد: " + String(scheduler.snapshot.error || "")
                  : "بررسی موارد نامشخص ممکن نشد: " + String(scheduler.recovery.error || "")
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.dangerText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        Rectangle {
            objectName: "recoveryWarning"
            Layout.fillWidth: true
            Layout.preferredHeight: 66
            visible: scheduler.uncertainWaiting
            radius: Theme.radiusMd
            color: Theme.dangerLight
            border.width: 1
            border.color: Theme.danger
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: Theme.spacingSm
                Item {
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    AppIcon {
                        anchors.centerIn: parent
                        iconName: "action_warn"
                        iconSize: 18
                        iconColor: Theme.danger
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "پس از راه‌اندازی مجدد، حداقل یک عملیات نامشخص وجود دارد. برای جلوگیری از ارسال تکراری، ابتدا موارد نامشخص را بررسی و تعیین تکلیف کنید."
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.dangerText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        SchedulerMonthCalendar {
            Layout.fillWidth: true
            Layout.preferredHeight: width < 720 ? 620 : 520
            Layout.minimumHeight: width < 720 ? 600 : 460
            rows: scheduler.rows
            year: scheduler.jalaliYear
            month: scheduler.jalaliMonth
            controller: scheduler.controller
            onMonthShifted: delta => scheduler.shiftMonth(delta)
        }

        Rectangle {
            objectName: "scheduleListCard"
            Layout.fillWidth: true
            Layout.preferredHeight: 300
            Layout.minimumHeight: 220
            visible: scheduler.rows.length > 0
            radius: Theme.radiusLg
            color: Theme.card
            border.width: 1
            border.color: Theme.border
            ListView {
                id: scheduleList
                objectName: "scheduleList"
                anchors.fill: parent
                anchors.margins: 8
                spacing: 7
                clip: true
                model: scheduler.rows
                delegate: SchedulerListRow {
                    id: listRow
                    width: scheduleList.width
                    scheduledAtText: scheduler.jalaliDateTime(listRow.modelData.scheduled_at)
                    recurrenceText: scheduler.recurrenceLabel(listRow.modelData)
                    managerRunning: scheduler.managerRunning
                    onRunNowRequested: schedule => scheduler.runNow(schedule)
                    onCancelRequested: schedule => scheduler.cancelSchedule(schedule)
                }
            }
        }

        EmptyState {
            objectName: "scheduleEmpty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: scheduler.rows.length === 0
            iconName: "emoji_calendar"
            title: "زمان‌بندی فعالی وجود ندارد"
            subtitle: "پس از تأیید کمپین، می‌توانید آن را برای یک زمان یا به‌صورت روزانه، هفتگی یا ماهانه برنامه‌ریزی کنید. زمان‌بندی در پایگاه داده ذخیره می‌شود و بعد از راه‌اندازی دوباره برنامه باقی می‌ماند."
        }
    }
}
