import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Creates a quiz for the loaded group and announces it there (never with its answer).
AppDialog {
    id: dialog
    defaultButton: startButton

    required property GroupAdmin admin
    property alias quizXpSpin: quizXp.spin
    property alias quizDurationSpin: quizDuration.spin
    property alias quizWinnerCountSpin: quizWinnerCount.spin
    readonly property bool randomMode: quizSelectionCombo.currentIndex === 1

    title: "ساخت مسابقه"
    dialogIcon: "emoji_question"
    modal: true
    width: 580
    height: 700
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape

    function create() {
        const toast = Toasts
        const title = quizTitleField.text.trim()
        const question = quizQuestionField.text.trim()
        const answer = quizAnswerField.text.trim()
        if (title === "") {
            toast.warning("عنوان الزامی است")
            return
        }
        if (question === "") {
            toast.warning("سوال الزامی است")
            return
        }
        if (answer === "") {
            toast.warning("جواب الزامی است")
            return
        }
        const blocker = admin.writeBlocker()
        if (blocker !== "") {
            toast.warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const mode = randomMode ? "random" : "first"
        const winners = randomMode ? quizWinnerCount.value : 1
        const prize = quizPrizeField.text.trim()
        const xp = quizXp.value
        const seconds = quizDuration.value
        const id = DB.createQuiz(chatId, title, question, answer, prize, xp, seconds, mode, winners)
        if (id < 0) {
            toast.error("خطا در ساخت")
            return
        }
        BotSession.api.sendTextMessage(chatId,
            GroupAnnouncements.quizAnnouncement(title, question, prize, xp, seconds, mode, winners))
        quizTitleField.text = ""
        quizQuestionField.text = ""
        quizAnswerField.text = ""
        quizPrizeField.text = ""
        admin.loadActiveQuiz()
        toast.info(" اعلان در حال ارسال...")
        close()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        FieldLabel { text: "عنوان مسابقه: *" }

        AppTextField {
            id: quizTitleField
            objectName: "quizTitleField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "مثلاً: مسابقه علمی"
        }

        FieldLabel { text: "سوال: *" }

        AppTextArea {
            id: quizQuestionField
            objectName: "quizQuestionField"
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            wrapMode: TextEdit.Wrap
            placeholderText: "متن سوال..."
        }

        FieldLabel { text: "جواب درست: *" }

        AppTextField {
            id: quizAnswerField
            objectName: "quizAnswerField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "مثلاً: 2024"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Theme.spacingXs

                FieldLabel { text: "جایزه (اختیاری)" }

                AppTextField {
                    id: quizPrizeField
                    objectName: "quizPrizeField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.fieldHeight
                    placeholderText: "مثلاً: ۵۰ هزار تومان"
                }
            }

            LabeledSpin {
                id: quizXp
                objectName: "quizXp"
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: Math.max(160, fitWidth)
                label: "XP"
                from: 0
                to: 500
                stepSize: 10
                value: 100
                editable: false
            }
        }

        LabeledSpin {
            id: quizDuration
            objectName: "quizDuration"
            label: "مدت (ثانیه): *"
            from: 10
            to: 3600
            stepSize: 10
            value: 60
        }

        Label {
            Layout.fillWidth: true
            text: "حالت انتخاب برنده:"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
            color: Theme.primaryText
            horizontalAlignment: Text.AlignLeft
        }

        AppComboBox {
            id: quizSelectionCombo
            objectName: "quizSelectionCombo"
            Layout.fillWidth: true
            model: ["اولین جواب درست (۱ برنده)", "تصادفی بین جواب‌های درست (چند برنده)"]
        }

        Label {
            visible: dialog.randomMode
            Layout.fillWidth: true
            text: "تعداد برنده:"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
            color: Theme.successText
            horizontalAlignment: Text.AlignLeft
        }

        LabeledSpin {
            id: quizWinnerCount
            objectName: "quizWinnerCount"
            visible: dialog.randomMode
            label: ""
            from: 1
            to: 50
            value: 1
        }

        HintText {
            visible: dialog.randomMode
            small: true
            text: " اگه ۱۰ بذاری، از بین همه‌ی کسانی که جواب درست می‌دن، ۱۰ نفر تصادفی برنده می‌شن."
        }

        NoteBox {
            objectName: "quizModeNote"
            boxHeight: 50
            color: dialog.randomMode ? Theme.successLight : Theme.warningLight
            border.color: dialog.randomMode ? Theme.success : Theme.warning
            text: dialog.randomMode ? "همه می‌تونن جواب درست بدن. تا پایان مسابقه هیچ‌کس نمی‌فهمه درست جواب داده یا نه!"
                                    : "هر کس اول جواب درست رو بده، همون لحظه برنده می‌شه."
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Item { Layout.fillWidth: true }

            AppButton {
                objectName: "quizCancelButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                text: "انصراف"
                iconName: "action_remove"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }

            AppButton {
                id: startButton
                objectName: "quizStartButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 170
                text: "شروع مسابقه"
                iconName: "action_play"
                fallbackText: "▶"
                btnColor: Theme.warning
                onClicked: dialog.create()
            }
        }
    }
}
