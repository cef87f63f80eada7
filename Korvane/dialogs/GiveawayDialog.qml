import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Creates a giveaway for the loaded group and announces it there through the bot client.
AppDialog {
    id: dialog
    defaultButton: createButton

    required property GroupAdmin admin
    property alias giveawayDurationSpin: giveawayDuration.spin
    property alias giveawayWinnersSpin: giveawayWinners.spin

    title: "ساخت قرعه‌کشی"
    dialogIcon: "emoji_dice"
    modal: true
    width: 520
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function create() {
        const toast = Toasts
        const title = giveawayTitleField.text.trim()
        const prize = giveawayPrizeField.text.trim()
        if (title === "") {
            toast.warning("عنوان الزامی است")
            return
        }
        if (prize === "") {
            toast.warning("جایزه الزامی است")
            return
        }
        const blocker = admin.writeBlocker()
        if (blocker !== "") {
            toast.warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const minutes = giveawayDurationSpin.value
        const winners = giveawayWinnersSpin.value
        const id = DB.createGiveaway(chatId, title, prize, minutes * 60, winners)
        if (id < 0) {
            toast.error("خطا در ساخت")
            return
        }
        BotSession.api.sendTextMessage(chatId, GroupAnnouncements.giveawayAnnouncement(title, prize, minutes, winners))
        giveawayTitleField.text = ""
        giveawayPrizeField.text = ""
        admin.loadActiveGiveaway()
        toast.info(" اعلان در حال ارسال...")
        close()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        FieldLabel { text: "عنوان قرعه‌کشی: *" }

        AppTextField {
            id: giveawayTitleField
            objectName: "giveawayTitleField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "مثلاً: قرعه‌کشی سالانه"
        }

        FieldLabel { text: "جایزه: *" }

        AppTextField {
            id: giveawayPrizeField
            objectName: "giveawayPrizeField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "مثلاً: ۱۰۰ هزار تومان اعتبار"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd

            LabeledSpin {
                id: giveawayDuration
                objectName: "giveawayDuration"
                label: "مدت (دقیقه)"
                from: 1
                to: 10080
                value: 60
            }

            LabeledSpin {
                id: giveawayWinners
                objectName: "giveawayWinners"
                label: "تعداد برنده"
                from: 1
                to: 20
                value: 1
            }
        }

        NoteBox {
            boxHeight: 45
            iconSize: 14
            text: "بعد از ساخت، ربات پیام اعلام را در گروه می‌فرستد."
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Item { Layout.fillWidth: true }

            AppButton {
                objectName: "giveawayCancelButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                text: "انصراف"
                iconName: "action_remove"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }

            AppButton {
                id: createButton
                objectName: "giveawayCreateButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 140
                text: "ساخت"
                iconName: "action_add"
                btnColor: Theme.success
                onClicked: dialog.create()
            }
        }
    }
}
