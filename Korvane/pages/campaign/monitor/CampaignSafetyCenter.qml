import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The safety section: whether a safety threshold of the selected campaign is breached and why,
// its queue counters, the thresholds in force and its auto-pause behaviour; a safety check on
// request and a way to the delivery report. A snapshot that could not be read is said as such,
// never shown as a safe campaign.
Rectangle {
    id: safety

    property CampaignPageState controller: null
    property int campaignId: 0
    property var snapshot: ({})

    signal refreshRequested()

    // Any answer that is not a whole snapshot: the manager answers a failed read with `ok`
    // false or with only an `error`.
    readonly property bool readFailed: !!snapshot && Object.keys(snapshot).length > 0 && snapshot.ok !== true
    readonly property bool risk: !readFailed && snapshot && snapshot.risk === true
    readonly property var reasons: snapshot && Array.isArray(snapshot.reasons) ? snapshot.reasons : []

    function number(key) {
        const value = snapshot ? Number(snapshot[key]) : 0
        return isFinite(value) ? value : 0
    }

    function digits(value) {
        return controller ? controller.faNumber(value) : String(value)
    }

    // A figure of the snapshot, "—" while the snapshot is a failed read.
    function figure(text) {
        return readFailed ? "—" : text
    }

    function refresh() {
        if (campaignId <= 0) {
            snapshot = {}
            return
        }
        const answer = Campaigns.campaignSafetySnapshot(campaignId)
        snapshot = answer ? answer : {}
    }

    function runSafetyCheck() {
        const ok = Campaigns.enforceCampaignSafety(campaignId, true)
        refresh()
        if (!controller)
            return
        controller.notice = ok ? "کنترل ایمنی انجام شد؛ کمپین در وضعیت عادی است."
                               : "کنترل ایمنی فعال شد یا کمپین متوقف شد؛ جزئیات را بررسی کنید."
        controller.noticeColor = ok ? Theme.successText : Theme.warningText
    }

    onVisibleChanged: {
        if (visible)
            refresh()
    }
    onCampaignIdChanged: {
        if (visible)
            refresh()
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: 1000
    implicitHeight: safetyColumn.implicitHeight + 28
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border
    clip: true

    ColumnLayout {
        id: safetyColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "مرکز ایمنی و کنترل کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            AppButton {
                objectName: "safetyRefreshButton"
                Layout.fillWidth: false
                text: "بروزرسانی"
                iconName: "action_refresh"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                onClicked: {
                    safety.refresh()
                    safety.refreshRequested()
                }
            }
        }

        Label {
            Layout.fillWidth: true
            text: "این بخش پیش از ادامه ارسال، وضعیت خطا، نتایج نامشخص، محدودیت‌ها و توقف صف را کنترل می‌کند."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        Rectangle {
            id: statusBox
            objectName: "safetyStatusBox"
            readonly property color accent: safety.readFailed ? Theme.dangerText : safety.risk ? Theme.warningText : Theme.successText
            Layout.fillWidth: true
            implicitHeight: statusRow.implicitHeight + 20
            radius: Theme.radiusMd
            color: safety.readFailed ? Theme.dangerLight
                 : safety.risk ? Theme.campaignSafetyRisk
                 : Theme.campaignSafetyNormal
            border.width: 1
            border.color: accent
            RowLayout {
                id: statusRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 10
                spacing: 10
                AppIcon {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    iconName: safety.risk || safety.readFailed ? "emoji_warn" : "action_check"
                    iconSize: 24
                    iconColor: statusBox.accent
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "safetyStatusTitle"
                        Layout.fillWidth: true
                        text: safety.readFailed ? "وضعیت ایمنی خوانده نشد"
                            : safety.risk ? "هشدار ایمنی فعال است" : "وضعیت ایمنی عادی است"
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "safetyStatusDetail"
                        Layout.fillWidth: true
                        text: safety.readFailed ? "بررسی آستانه‌های ایمنی این کمپین ممکن نشد؛ تا خواندن دوباره، وضعیت را عادی فرض نکنید."
                            : safety.risk ? safety.reasons.join(" • ") : "هیچ آستانه ایمنی فعالی نقض نشده است."
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }

        AnalysisCounterGrid {
            objectName: "safetyTiles"
            Layout.fillWidth: true
            tiles: [
                { caption: "کل صف", value: safety.figure(safety.digits(safety.number("total"))), colour: Theme.textColor },
                { caption: "ارسال موفق", value: safety.figure(safety.digits(safety.number("sent"))), colour: Theme.successText },
                { caption: "خطا", value: safety.figure(safety.digits(safety.number("failed"))), colour: Theme.dangerText },
                { caption: "نامشخص", value: safety.figure(safety.digits(safety.number("uncertain"))), colour: Theme.warningText }
            ]
        }

        GridLayout {
            objectName: "safetyCards"
            Layout.fillWidth: true
            columns: width >= 820 ? 2 : 1
            columnSpacing: 10
            rowSpacing: 8
            Repeater {
                model: [
                    { title: "آستانه‌های فعال",
                      detail: safety.readFailed ? "—"
                          : "نامشخص: " + safety.digits(safety.number("maxUncertain"))
                            + "  •  خطا: " + safety.digits(safety.number("maxFailedPercent").toFixed(1))
                            + "%  •  رویداد محدودیت (فقط آماری): " + safety.digits(safety.number("rateEvents"))
                            + "  •  توقف: " + safety.digits(safety.number("maxStallMinutes")) + " دقیقه" },
                    { title: "رفتار توقف خودکار",
                      detail: safety.readFailed ? "—"
                          : safety.snapshot.autoPause === true
                            ? "فعال — آستانه‌های ایمنی کمپین اعمال می‌شوند؛ Rate Limit هر اتصال به‌صورت مستقل مدیریت می‌شود."
                            : "غیرفعال — فقط هشدار نمایش داده می‌شود و اپراتور تصمیم می‌گیرد." }
                ]
                Rectangle {
                    id: infoCard
                    required property var modelData
                    required property int index
                    objectName: "safetyCard" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: cardColumn.implicitHeight + 20
                    radius: Theme.radiusMd
                    color: Theme.surfaceMuted
                    border.width: 1
                    border.color: Theme.border
                    ColumnLayout {
                        id: cardColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 10
                        spacing: 4
                        Label {
                            Layout.fillWidth: true
                            text: infoCard.modelData.title
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: Theme.textColor
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            objectName: "safetyCardDetail"
                            Layout.fillWidth: true
                            text: infoCard.modelData.detail
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            color: Theme.textSecondary
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 44
            Layout.preferredHeight: 44
            Layout.maximumHeight: 44
            Layout.alignment: Qt.AlignTop
            spacing: 8
            AppButton {
                objectName: "safetyCheckButton"
                Layout.minimumHeight: 42
                text: "اجرای کنترل ایمنی"
                iconName: "auth_shield"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                enabled: safety.campaignId > 0
                onClicked: safety.runSafetyCheck()
            }
            AppButton {
                objectName: "showEventsButton"
                Layout.minimumHeight: 42
                text: "نمایش رویدادها"
                iconName: "emoji_clipboard"
                btnColor: Theme.primary
                enabled: safety.campaignId > 0
                onClicked: {
                    if (safety.controller)
                        safety.controller.activeSection = "reports"
                }
            }
        }
    }
}
