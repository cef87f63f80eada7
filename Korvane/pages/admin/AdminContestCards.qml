import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The giveaway and quiz cards: the group's active one with its time left and a cancel button,
// or a placeholder, and the button that opens the creation dialog.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    required property AdminDialogSet dialogs
    property bool canEdit: false


    Layout.fillWidth: true
    spacing: Theme.spacingLg

    function participantCount(row) {
        if (!row)
            return 0
        try {
            const list = JSON.parse(row.participants ? String(row.participants) : "[]")
            return Array.isArray(list) ? list.length : 0
        } catch (e) {
            return 0
        }
    }

    function remaining(row) {
        return row ? "⏱ " + admin.formatRemaining(row.ends_at) : ""
    }

    function cancel(box, write, toastText, reload) {
        if (!box.activeData)
            return
        const rowId = Number(box.activeData.id)
        if (write(rowId))
            Toasts.warning(toastText)
        else
            Toasts.error("لغو انجام نشد؛ شاید زمان آن تمام شده یا قبلاً بسته شده باشد")
        reload()
    }

    component Placeholder: Rectangle {
        property alias text: placeholderLabel.text
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 50 : 0
        radius: Theme.radiusSm
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        Label {
            id: placeholderLabel
            anchors.centerIn: parent
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
        }
    }

    Card {
        title: "قرعه‌کشی"
        iconName: "emoji_gift"

        HintText {
            text: "یک قرعه‌کشی بسازید. اعضا با «شرکت» وارد می‌شن. بعد از زمان مشخص، برندگان تصادفی انتخاب می‌شن."
        }

        ActiveBox {
            id: giveawayBox
            objectName: "activeGiveawayBox"
            activeData: section.admin.activeGiveaway
            visible: activeData !== null
            titleText: activeData ? " " + activeData.title : ""
            remainingText: section.remaining(activeData)
            middleText: activeData ? " جایزه: " + activeData.prize : ""
            footerText: " شرکت‌کنندگان: " + section.participantCount(activeData) + " نفر"
            onCancelRequested: section.cancel(giveawayBox, function(id) { return DB.cancelGiveaway(id) },
                                              "قرعه‌کشی لغو شد", function() { section.admin.loadActiveGiveaway() })
        }

        Placeholder {
            visible: !giveawayBox.visible
            text: "هیچ قرعه‌کشی فعالی وجود ندارد"
        }

        AppButton {
            objectName: "createGiveawayButton"
            text: "ساخت قرعه‌کشی جدید"
            iconName: "action_add"
            fallbackText: "+"
            enabled: section.canEdit && !giveawayBox.visible
            onClicked: section.dialogs.giveaway.open()
        }
    }

    Card {
        title: "مسابقه"
        iconName: "emoji_target"

        HintText {
            text: "یک سوال بپرسید. اولین کسی که جواب درست را بفرستد برنده است. "
                  + "جواب‌ها با نرمال‌سازی فارسی مقایسه می‌شوند (ي/ی، ك/ک، اعداد فارسی/انگلیسی)."
        }

        ActiveBox {
            id: quizBox
            objectName: "activeQuizBox"
            activeData: section.admin.activeQuiz
            visible: activeData !== null
            color: Theme.warningLight
            border.color: Theme.warning
            titleColor: Theme.warningText
            remainingColor: Theme.dangerText
            titleText: activeData ? " " + activeData.title : ""
            remainingText: section.remaining(activeData)
            middleText: activeData ? " " + activeData.question : ""
            middleBold: true
            footerText: activeData ? " " + activeData.prize + "  •   +" + activeData.xp_reward + " XP" : ""
            footerSize: 10
            onCancelRequested: section.cancel(quizBox, function(id) { return DB.cancelQuiz(id) },
                                              "مسابقه لغو شد", function() { section.admin.loadActiveQuiz() })
        }

        Placeholder {
            visible: !quizBox.visible
            text: "هیچ مسابقه فعالی وجود ندارد"
        }

        AppButton {
            objectName: "createQuizButton"
            text: "ساخت مسابقه جدید"
            iconName: "action_add"
            fallbackText: "+"
            enabled: section.canEdit && !quizBox.visible
            onClicked: section.dialogs.quiz.open()
        }
    }
}
