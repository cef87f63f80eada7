import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignFormat.js" as CampaignFormat

// The progress of the contact book's long work on its worker (a contacts file import, the
// deletion of every contact): what it is, the file's size and rows, the rows done of the total
// in Persian digits, and its cancel. It opens once the work has run for a moment, so that a
// small file does not flash it; Escape cancels as the button does, and nothing else dismisses it.
Popup {
    id: popup

    readonly property bool importing: Campaigns.contactWorkKind === "import"
    readonly property bool selecting: Campaigns.contactWorkKind === "activate"
    readonly property real fraction: Campaigns.contactWorkTotal > 0
                                     ? Math.min(1, Campaigns.contactWorkDone / Campaigns.contactWorkTotal) : 0

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(Math.max((parent ? parent.width : 680) - 40, 320), 560)
    height: column.implicitHeight + 48
    padding: 0

    background: Rectangle {
        radius: Theme.radiusLg
        color: Theme.card
        border.color: Theme.border
    }

    Timer {
        id: openDelay
        interval: 250
        running: Campaigns.contactWorkBusy && !popup.opened
        onTriggered: popup.open()
    }

    Connections {
        target: Campaigns
        function onContactWorkChanged() {
            if (!Campaigns.contactWorkBusy)
                popup.close()
        }
    }

    function sizeText(bytes) {
        const megabytes = Number(bytes) / (1024 * 1024)
        return megabytes >= 1 ? CampaignFormat.faNumber(megabytes.toFixed(1)) + " مگابایت"
                              : CampaignFormat.faNumber(Math.max(1, Math.round(Number(bytes) / 1024))) + " کیلوبایت"
    }

    function fileText() {
        if (Campaigns.contactWorkStage === "reading")
            return "در حال خواندن فایل (" + sizeText(Campaigns.contactWorkBytes) + ")..."
        return "فایل " + sizeText(Campaigns.contactWorkBytes) + "، " + CampaignFormat.faNumber(Campaigns.contactWorkTotal) + " سطر"
    }

    function counterText() {
        if (Campaigns.contactWorkStage === "reading")
            return ""
        const percent = Math.round(100 * fraction)
        return CampaignFormat.faNumber(percent) + "٪ — " + CampaignFormat.faNumber(Campaigns.contactWorkDone) + " از "
               + CampaignFormat.faNumber(Campaigns.contactWorkTotal)
    }

    contentItem: Item {
        EscapeCancels { button: contactWorkCancel; open: popup.opened }

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 12

            Text {
                objectName: "contactWorkTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                text: Campaigns.contactWorkCancelling
                      ? (popup.importing ? "در حال لغو ورود و بازگرداندن سطرهای واردشده..."
                                         : popup.selecting ? "در حال لغو انتخاب همه..." : "در حال لغو حذف...")
                      : (popup.importing ? "در حال ورود مخاطبان از فایل CSV"
                                         : popup.selecting ? "در حال انتخاب همه مخاطبان برای کمپین"
                                                           : "در حال حذف همه مخاطبان")
            }
            Text {
                objectName: "contactWorkFile"
                Layout.fillWidth: true
                visible: popup.importing
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                color: Theme.textSecondary
                text: popup.fileText()
            }
            ProgressBar {
                objectName: "contactWorkBar"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: popup.fraction
                indeterminate: Campaigns.contactWorkTotal <= 0
            }
            Text {
                objectName: "contactWorkCounter"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.primary
                text: popup.counterText()
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.textMuted
                text: popup.importing
                      ? "با لغو، هیچ مخاطبی از این فایل ذخیره نمی\u200Cماند."
                      : popup.selecting ? "با لغو، انتخاب کمپین همان\u200Cطور که بود می\u200Cماند."
                                        : "با لغو، مخاطبانی که هنوز حذف نشده\u200Cاند باقی می\u200Cمانند."
            }
            AppButton {
                id: contactWorkCancel
                objectName: "contactWorkCancel"
                Layout.fillWidth: true
                enabled: Campaigns.contactWorkBusy && !Campaigns.contactWorkCancelling
                text: "لغو عملیات"
                iconName: "action_close"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                onClicked: Campaigns.cancelContactWork()
            }
        }
    }
}
