import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// How long the selected conversation stays muted. The service holds an open-ended mute; the
// end of a timed one is kept here and lifted by the account manager.
InboxDialog {
    id: dialog
    defaultButton: hourButton

    // The length of the mute picked, in seconds; the chat actions apply it.
    signal muteChosen(int seconds)

    maxWidth: 420

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "مدت بی‌صدا کردن"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppButton {
            id: hourButton
            objectName: "muteHour"
            text: "۱ ساعت"
            iconName: "emoji_clock"
            btnColor: Theme.surface
            onClicked: dialog.muteChosen(3600)
        }
        AppButton {
            objectName: "muteEightHours"
            text: "۸ ساعت"
            iconName: "emoji_clock"
            btnColor: Theme.surface
            onClicked: dialog.muteChosen(28800)
        }
        AppButton {
            objectName: "muteTomorrow"
            text: "تا فردا"
            iconName: "emoji_calendar"
            btnColor: Theme.surface
            onClicked: dialog.muteChosen(InboxMessages.secondsUntilTomorrowMorning(new Date()))
        }
        AppButton {
            objectName: "muteYear"
            text: "بی‌صدا تا یک سال (قابل لغو دستی)"
            iconName: "action_mute"
            btnColor: Theme.surface
            onClicked: dialog.muteChosen(365 * 24 * 3600)
        }
        AppButton {
            objectName: "muteCancel"
            text: "انصراف"
            iconName: "action_close"
            btnColor: Theme.surface
            onClicked: dialog.close()
        }
    }
}
