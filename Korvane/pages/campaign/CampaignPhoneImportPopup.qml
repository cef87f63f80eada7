import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The progress of a running phone import, open exactly while one is busy. It cannot be
// dismissed; only a contacts import in its import phase may be cancelled from here (with its
// button or Escape).
Popup {
    id: popup

    required property CampaignPageState page
    readonly property bool groupMode: page.groupPhoneImportBusy
    readonly property int total: groupMode ? page.groupPhoneImportTotal : page.phoneContactsImportTotal
    readonly property int processed: groupMode ? page.groupPhoneImportProcessed : page.phoneContactsImportProcessed

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(Math.max(page.width - 40, 320), 680)
    height: column.implicitHeight + 48
    padding: 0

    background: Rectangle {
        radius: Theme.radiusLg
        color: Theme.card
        border.color: Theme.border
    }

    function counterText() {
        if (total > 0) {
            const percent = Math.round(100 * (groupMode ? page.groupPhoneProgressValue() : page.phoneContactsProgressValue()))
            return page.faNumber(percent) + "٪ — " + page.faNumber(processed) + " / " + page.faNumber(total)
        }
        if (groupMode)
            return processed > 0 ? "در حال دریافت مخاطبین روبیکا — " + page.faNumber(processed) + " دریافت‌شده"
                                 : "در حال همگام‌سازی..."
        return "در حال دریافت اطلاعات از حساب روبیکا..."
    }

    contentItem: Item {
        // Escape does nothing here: the import is stopped by its own button alone.

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 12

            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                iconName: popup.groupMode ? "auth_user" : "action_load"
                iconSize: 40
                iconColor: Theme.primary
            }
            Text {
                objectName: "phoneImportTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                text: popup.groupMode ? "در حال ورود و تطبیق شماره‌های تلفن" : "در حال ورود مخاطبین"
            }
            CampaignSectionText {
                objectName: "phoneImportStatus"
                horizontalAlignment: Text.AlignHCenter
                text: popup.groupMode
                      ? (popup.page.groupPhoneImportStatus !== "" ? popup.page.groupPhoneImportStatus
                                                                  : "در حال همگام‌سازی دفترچه مخاطبین روبیکا...")
                      : (popup.page.phoneContactsImportStatus !== "" ? popup.page.phoneContactsImportStatus
                                                                     : "در حال آماده‌سازی مخاطبین...")
            }
            // The one sign of progress: the bar, moving without an end while the total is not
            // known, then filling with the counts under it (a spinner beside it said the same
            // twice).
            ProgressBar {
                objectName: "phoneImportBar"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: popup.groupMode ? popup.page.groupPhoneProgressValue() : popup.page.phoneContactsProgressValue()
                indeterminate: popup.total <= 0
            }
            Text {
                objectName: "phoneImportCounter"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.primary
                text: popup.counterText()
            }
            CampaignSectionText {
                font.pixelSize: 11
                color: Theme.textMuted
                horizontalAlignment: Text.AlignHCenter
                text: popup.groupMode
                      ? "فقط شماره‌هایی که در دفترچه مخاطبین حساب روبیکای انتخاب‌شده وجود دارند وارد گروه می‌شوند. پس از تطبیق، اعضای گروه قابل مشاهده و انتخاب برای کمپین هستند."
                      : "در حال آماده‌سازی فهرست مخاطبین..."
            }
            AppButton {
                id: phoneImportCancel
                objectName: "phoneImportCancel"
                Layout.fillWidth: true
                visible: popup.page.phoneContactsImportBusy && popup.page.phoneContactsCanCancel && !popup.page.groupPhoneImportBusy
                text: "لغو عملیات"
                iconName: "action_close"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                onClicked: popup.page.phoneImportCancelRequested()
            }
        }
    }
}
