import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "AuditFormat.js" as AuditFormat
import "MonitorFormat.js" as MonitorFormat

// The audit section: the selected campaign's audit trail, newest first, fifty to a page, with a
// search, an action filter and a Jalali date range. It only reads, every 8 s while shown.
Rectangle {
    id: audit

    property CampaignPageState controller: null
    property int campaignId: 0
    property var snapshot: emptyPage()
    property int offset: 0
    property int pageSize: 50
    property string expandedId: ""

    readonly property int total: Number(snapshot && snapshot.total) || 0

    function emptyPage() {
        return { ok: false, total: 0, events: [], actions: [] }
    }

    function latinDigits(value) {
        return AuditFormat.latinDigits(value)
    }

    function actionNames() {
        const names = ["همه رویدادها"]
        const actions = snapshot && Array.isArray(snapshot.actions) ? snapshot.actions : []
        for (let i = 0; i < actions.length; ++i)
            names.push(String(actions[i].action))
        return names
    }

    // A typed Jalali date as the UTC bound the manager compares with; empty when it is no date.
    function jalaliDateToIso(value, endOfDay) {
        const parts = AuditFormat.dateParts(value)
        if (parts === null)
            return ""
        const year = parts[0], month = parts[1], day = parts[2]
        if (year < 1200 || month < 1 || month > 12 || day < 1 || day > JalaliCalendar.daysInJalaliMonth(year, month))
            return ""
        const seconds = JalaliCalendar.toUnixTimestamp(year, month, day, endOfDay ? 23 : 0, endOfDay ? 59 : 0)
        return seconds === 0 ? "" : AuditFormat.isoUtc(seconds)
    }

    function refresh(resetPage) {
        if (resetPage)
            offset = 0
        if (campaignId <= 0) {
            snapshot = emptyPage()
            return
        }
        const from = jalaliDateToIso(fromDate.text, false)
        const to = jalaliDateToIso(toDate.text, true)
        if (fromDate.text.trim() !== "" && from === "") {
            statusText.text = "تاریخ شروع معتبر نیست. قالب صحیح: ۱۴۰۵/۰۹/۱۳"
            return
        }
        if (toDate.text.trim() !== "" && to === "") {
            statusText.text = "تاریخ پایان معتبر نیست. قالب صحیح: ۱۴۰۵/۰۹/۱۳"
            return
        }
        if (from !== "" && to !== "" && from > to) {
            statusText.text = "بازه تاریخ نامعتبر است؛ شروع باید قبل از پایان باشد."
            return
        }
        const action = actionCombo.currentIndex > 0 ? String(actionCombo.currentText) : ""
        const answer = Campaigns.campaignAuditExplorer(campaignId, searchField.text.trim(), action, from, to, offset, pageSize)
        snapshot = answer ? answer : emptyPage()
        if (snapshot.ok === true) {
            statusText.text = String(Number(snapshot.total) || 0) + " رویداد ثبت شده است."
            eventList.model = Array.isArray(snapshot.events) ? snapshot.events : []
        } else {
            statusText.text = snapshot.error ? String(snapshot.error) : "دریافت تاریخچه انجام نشد."
        }
    }

    function clearFilters() {
        searchField.text = ""
        fromDate.text = ""
        toDate.text = ""
        actionCombo.currentIndex = 0
        refresh(true)
    }

    // Keeps the operator's chosen action selected when the entries are rebuilt from an answer.
    function restoreAction(chosen) {
        const names = actionNames()
        const index = names.indexOf(chosen)
        actionCombo.currentIndex = index >= 0 ? index : 0
    }

    Component.onCompleted: {
        if (visible)
            refresh(true)
    }
    onVisibleChanged: {
        if (visible)
            refresh(true)
    }
    onCampaignIdChanged: {
        if (visible)
            refresh(true)
    }

    Timer {
        objectName: "auditTimer"
        interval: 8000
        repeat: true
        running: audit.visible && audit.campaignId > 0
        onTriggered: audit.refresh(false)
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: 1000
    implicitHeight: auditColumn.implicitHeight + 28
    radius: Theme.radiusLg
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: auditColumn
        anchors.fill: parent
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "تاریخچه و رویدادهای کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            AppButton {
                objectName: "auditRefreshButton"
                Layout.fillWidth: false
                text: "به‌روزرسانی"
                iconName: "action_refresh"
                btnColor: Theme.surfaceMuted
                onClicked: audit.refresh(false)
            }
        }

        Label {
            Layout.fillWidth: true
            text: "تمام تغییرات، تصمیم‌های اپراتور، زمان‌بندی، توقف‌ها، خطاها و رخدادهای ارسال این کمپین در اینجا قابل پی‌گیری است."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: filterGrid.implicitHeight + 20
            radius: Theme.radiusMd
            color: Theme.surfaceMuted
            border.width: 1
            border.color: Theme.border

            GridLayout {
                id: filterGrid
                objectName: "auditFilterGrid"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                rowSpacing: 8
                columnSpacing: 8
                columns: MonitorFormat.columnsFor(width, [[1040, 4], [640, 2]], 1)
                readonly property int buttonSpan: width >= 900 ? 2 : 1

                AppTextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "جستجو در رویداد، جزئیات یا شناسه مخاطب"
                    onAccepted: audit.refresh(true)
                }
                AppComboBox {
                    id: actionCombo
                    objectName: "actionCombo"
                    Layout.fillWidth: true
                    model: audit.actionNames()
                    onActivated: audit.refresh(true)
                    // The entries follow every answer; the chosen action stays chosen while it is listed.
                    property string chosen: ""
                    onModelChanged: audit.restoreAction(chosen)
                    onCurrentIndexChanged: {
                        if (currentIndex >= 0)
                            chosen = currentIndex === 0 ? "" : String(textAt(currentIndex))
                    }
                }
                AppTextField {
                    id: fromDate
                    objectName: "fromDate"
                    Layout.fillWidth: true
                    placeholderText: "از تاریخ شمسی؛ مثال ۱۴۰۵/۰۹/۰۱"
                    onAccepted: audit.refresh(true)
                }
                AppTextField {
                    id: toDate
                    objectName: "toDate"
                    Layout.fillWidth: true
                    placeholderText: "تا تاریخ شمسی؛ مثال ۱۴۰۵/۰۹/۳۰"
                    onAccepted: audit.refresh(true)
                }
                AppButton {
                    objectName: "applyFilterButton"
                    Layout.columnSpan: filterGrid.buttonSpan
                    text: "اعمال فیلتر"
                    iconName: "action_search"
                    onClicked: audit.refresh(true)
                }
                AppButton {
                    objectName: "clearFiltersButton"
                    Layout.columnSpan: filterGrid.buttonSpan
                    text: "پاک‌کردن فیلترها"
                    iconName: "action_close"
                    btnColor: Theme.surfaceMuted
                    onClicked: audit.clearFilters()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                id: statusText
                objectName: "statusText"
                Layout.fillWidth: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignLeft
            }
            Rectangle {
                Layout.preferredWidth: 105
                Layout.preferredHeight: 28
                radius: 8
                color: Theme.surfaceMuted
                border.width: 1
                border.color: Theme.border
                Label {
                    anchors.centerIn: parent
                    text: "تاریخ‌ها: شمسی"
                    font.family: Theme.fontFamily
                    font.pixelSize: 9
                    color: Theme.textSecondary
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            radius: Theme.radiusSm
            color: Theme.surfaceMuted
            border.width: 1
            border.color: Theme.border
            AuditEventColumns {
                anchors.fill: parent
                anchors.margins: 8
                header: true
            }
        }

        ListView {
            id: eventList
            objectName: "eventList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: 420
            clip: true
            spacing: 6
            model: []
            ScrollBar.vertical: ScrollBar {}
            delegate: AuditEventRow {
                width: eventList.width
                expandedId: audit.expandedId
                onExpandRequested: eventId => audit.expandedId = eventId
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                objectName: "auditPreviousButton"
                Layout.fillWidth: false
                text: "قبلی"
                iconName: "action_chevron_right"
                btnColor: Theme.surfaceMuted
                enabled: audit.offset > 0
                onClicked: {
                    audit.offset = Math.max(0, audit.offset - audit.pageSize)
                    audit.refresh(false)
                }
            }
            Label {
                objectName: "pageLabel"
                Layout.fillWidth: true
                text: AuditFormat.pageLabel(audit.offset, audit.pageSize, audit.total)
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
            }
            AppButton {
                objectName: "auditNextButton"
                Layout.fillWidth: false
                text: "بعدی"
                iconName: "action_chevron_left"
                btnColor: Theme.surfaceMuted
                enabled: audit.snapshot && audit.snapshot.has_more === true
                onClicked: {
                    audit.offset = audit.offset + audit.pageSize
                    audit.refresh(false)
                }
            }
        }
    }
}
