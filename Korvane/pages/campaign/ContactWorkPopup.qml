import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignFormat.js" as CampaignFormat

// The progress of the contact book's long work on its worker (a contacts file import, the
// deletion of every contact, an audience's select-all or clear-all, a source's activation):
// what it is, the file's size and rows, the rows done of the total in Persian digits, and its
// cancel. It opens once the work has run for a moment, so that a small file does not flash it;
// Escape cancels as the button does, and nothing else dismisses it. Until it opens, a guard
// without shade or content takes the presses and keys meant for the page beneath, as the popup
// does once open: a press there (a contact's selection, a save) would write on the window's
// connection and wait, with the window stopped, for the write lock the work holds on its worker.
Popup {
    id: popup

    // The work the popup names: the manager forgets it when the work ends, while the popup is
    // still fading out, and a closing popup must not name another work ("deleting every contact"
    // over a cancelled import).
    property string shownKind: ""
    property bool shownCancelling: false
    Binding {
        target: popup
        property: "shownKind"
        when: Campaigns.contactWorkBusy
        value: Campaigns.contactWorkKind
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: popup
        property: "shownCancelling"
        when: Campaigns.contactWorkBusy
        value: Campaigns.contactWorkCancelling
        restoreMode: Binding.RestoreNone
    }
    readonly property bool importing: shownKind === "import"
    readonly property bool selecting: shownKind === "activate"
    readonly property bool clearing: shownKind === "deactivate"
    readonly property bool activatingSource: shownKind === "activate_imported"
    readonly property real fraction: Campaigns.contactWorkTotal > 0
                                     ? Math.min(1, Campaigns.contactWorkDone / Campaigns.contactWorkTotal) : 0

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    // A question asked over the progress (the leave question) takes the keyboard from it; the
    // progress then moves up under the window's caption, so that what it says stays readable
    // above the question, which stands low.
    readonly property bool questionAbove: opened && workBody.Window.activeFocusItem !== null && !activeFocus
    readonly property real topClearance: 60
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: !parent ? 0 : questionAbove ? topClearance : Math.round((parent.height - height) / 2)
    width: Math.min(Math.max((parent ? parent.width : 680) - 40, 320), 560)
    height: column.implicitHeight + 48
    padding: 0

    background: Rectangle {
        radius: Theme.radiusLg
        color: Theme.card
        border.color: Theme.border
    }

    Popup {
        id: pressGuard
        objectName: "contactWorkPressGuard"
        parent: popup.parent
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        dim: false
        // The keys too: Enter or Space on a focused control of the page would act as a press
        // does. The control gets them back once the work is over (keysReturnTo); the quit
        // shortcut, an application shortcut, still asks before leaving.
        focus: true
        // Asked of its own content, which is in the window once it shows.
        onAboutToShow: popup.keysReturnTo = guardBody.Window.activeFocusItem
        onClosed: popup.giveKeysBack()
        closePolicy: Popup.NoAutoClose
        enter: null
        exit: null
        background: null
        contentItem: Item { id: guardBody }
        visible: Campaigns.contactWorkBusy && !popup.visible
    }

    // The page's control that had the keys when the work began (the guard and the popup take
    // them meanwhile): given them back when both have gone, as the field typed in before a small
    // file's import keeps its keys; not while another popup has them (the leave question asked
    // over the progress keeps Escape and Enter for its answer).
    property Item keysReturnTo: null
    function giveKeysBack() {
        if (pressGuard.visible || popup.visible)
            return
        const control = keysReturnTo
        keysReturnTo = null
        if (!control || !control.visible || !control.enabled)
            return
        for (let holder = control.Window.activeFocusItem; holder; holder = holder.parent) {
            if (holder === popup.parent)
                return
        }
        control.forceActiveFocus()
    }
    onClosed: giveKeysBack()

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

    function title() {
        if (importing)
            return "در حال ورود مخاطبان از فایل CSV"
        if (selecting)
            return "در حال انتخاب همه مخاطبان برای کمپین"
        if (clearing)
            return "در حال لغو انتخاب همه مخاطبان کمپین"
        if (activatingSource)
            return "در حال فعال\u200Cسازی مخاطبان منبع"
        return "در حال حذف همه مخاطبان"
    }

    function cancellingTitle() {
        if (importing)
            return "در حال لغو ورود و بازگرداندن سطرهای واردشده..."
        if (selecting)
            return "در حال لغو انتخاب همه..."
        if (clearing)
            return "در حال لغو و بازگرداندن انتخاب کمپین..."
        if (activatingSource)
            return "در حال لغو فعال\u200Cسازی..."
        return "در حال لغو حذف..."
    }

    function counterText() {
        if (Campaigns.contactWorkStage === "reading")
            return ""
        const percent = Math.round(100 * fraction)
        return CampaignFormat.faNumber(percent) + "٪ — " + CampaignFormat.faNumber(Campaigns.contactWorkDone) + " از "
               + CampaignFormat.faNumber(Campaigns.contactWorkTotal)
    }

    contentItem: Item {
        id: workBody
        EscapeCancels { button: contactWorkCancel; open: popup.visible }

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
                text: popup.shownCancelling ? popup.cancellingTitle() : popup.title()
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
                      : popup.selecting || popup.clearing ? "با لغو، انتخاب کمپین همان\u200Cطور که بود می\u200Cماند."
                      : popup.activatingSource ? "با لغو، هیچ مخاطبی از این منبع فعال نمی\u200Cشود."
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
