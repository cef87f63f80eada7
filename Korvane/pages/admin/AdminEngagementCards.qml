import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The daily activity report, experience points and levels, and the daily check-in.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    property bool canEdit: false

    property alias dailyReportSwitch: dailyReportSwitch
    property alias dailyReportHourSpin: reportHour.spin
    property alias dailyReportMinuteSpin: reportMinute.spin
    property alias xpEnabledSwitch: xpEnabledSwitch
    property alias xpPerMessageSpin: xpPerMessage.spin
    property alias xpCooldownSpin: xpCooldown.spin
    property alias checkinEnabledSwitch: checkinRow.control
    property alias checkinBaseXpSpin: checkinBase.spin

    // The report time as hh:mm in Persian digits.
    readonly property string reportTime: PersianDigits.toPersianDigits(
        String(reportHour.value).padStart(2, "0") + ":" + String(reportMinute.value).padStart(2, "0"))

    Layout.fillWidth: true
    spacing: Theme.spacingLg

    function fa(value) {
        return PersianDigits.toPersianDigits(value)
    }

    function save(pairs, text) {
        if (String(SelectedGroup.adminChatId) === "")
            return false
        return admin.saveAndReport(pairs, text, false)
    }

    function switched(control, field, onText, offText) {
        if (admin.filling || String(SelectedGroup.adminChatId) === "")
            return
        const text = onText === undefined ? "" : (control.checked ? onText : offText)
        if (!admin.saveAndReport([[field, control.checked ? 1 : 0]], text, false))
            control.checked = !control.checked
    }

    // An icon, a bold title over a one-line state, and the card's switch at the end.
    component StateRow: RowLayout {
        id: stateRow
        property string iconName: ""
        property string iconFallback: ""
        property color iconColor: Theme.primaryText
        property string title: ""
        property string stateText: ""
        property color stateColor: Theme.textSecondary
        default property alias trailing: trailingHolder.data
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        AppIcon {
            iconName: stateRow.iconName
            fallbackText: stateRow.iconFallback
            iconSize: 24
            iconColor: stateRow.iconColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: stateRow.title
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                Layout.fillWidth: true
                text: stateRow.stateText
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: stateRow.stateColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }

        Item {
            id: trailingHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    Card {
        title: "گزارش روزانه فعالیت"
        iconName: "emoji_chart"

        HintText {
            text: "هر شب در ساعت مشخص، ربات گزارش کاملی از فعالیت گروه ارسال می‌کند. "
                  + "شامل: پیام‌های امروز، اعضای فعال، اخطارها، ۳ نفر برتر و..."
        }

        Divider {}

        StateRow {
            iconName: "tab_advanced"
            iconColor: Theme.primaryText
            title: "گزارش خودکار فعال"
            stateText: dailyReportSwitch.checked ? " هر روز ساعت " + section.reportTime : " گزارش ارسال نمی‌شود"
            stateColor: dailyReportSwitch.checked ? Theme.successText : Theme.textSecondary

            AppSwitch {
                id: dailyReportSwitch
                objectName: "dailyReportSwitch"
                enabled: section.canEdit
                Accessible.name: "گزارش خودکار فعال"
                onToggled: section.switched(dailyReportSwitch, "daily_report_enabled", " گزارش روزانه فعال شد", "گزارش غیرفعال شد")
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            LabeledSpin { id: reportHour; spin.objectName: "dailyReportHourSpin"; label: "ساعت ارسال"; from: 0; to: 23; value: 21; spin.enabled: dailyReportSwitch.checked }
            LabeledSpin { id: reportMinute; spin.objectName: "dailyReportMinuteSpin"; label: "دقیقه"; from: 0; to: 59; value: 0; spin.enabled: dailyReportSwitch.checked }
        }

        AppButton {
            objectName: "saveReportTimeButton"
            text: "ذخیره زمان ارسال"
            iconName: "action_save"
            enabled: section.canEdit && dailyReportSwitch.checked
            onClicked: section.save([["daily_report_hour", reportHour.value], ["daily_report_minute", reportMinute.value]],
                                    " زمان گزارش: " + section.reportTime)
        }

        NoteBox {
            boxHeight: 55
            color: Theme.warningLight
            border.color: Theme.warning
            iconName: "action_warn"
            iconSize: 16
            text: "گزارش به گروه ارسال می‌شود. برای دریافت پیام شخصی، به ربات پیام دهید تا chat_id شما ذخیره شود."
        }
    }

    Card {
        title: "⭐ سیستم XP و Level"
        iconName: "emoji_trophy"

        HintText {
            text: "اعضا با ارسال پیام XP می‌گیرند و Level بالا می‌روند. "
                  + "هر Level نیاز به XP بیشتری برای رسیدن به Level بعدی دارد."
        }

        Divider {}

        StateRow {
            iconName: "tab_advanced"
            iconFallback: "⭐"
            iconColor: Theme.warning
            title: "فعال"
            stateText: xpEnabledSwitch.checked ? " اعضا با پیام XP می‌گیرند" : " سیستم XP غیرفعال است"
            stateColor: xpEnabledSwitch.checked ? Theme.successText : Theme.textSecondary

            AppSwitch {
                id: xpEnabledSwitch
                objectName: "xpEnabledSwitch"
                enabled: section.canEdit
                Accessible.name: "سیستم XP"
                onToggled: section.switched(xpEnabledSwitch, "xp_enabled")
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            LabeledSpin { id: xpPerMessage; spin.objectName: "xpPerMessageSpin"; label: "XP به ازای هر پیام"; from: 1; to: 50; value: 5; spin.enabled: xpEnabledSwitch.checked }
            LabeledSpin { id: xpCooldown; spin.objectName: "xpCooldownSpin"; label: "کول‌داون (ثانیه)"; from: 5; to: 600; value: 60; spin.enabled: xpEnabledSwitch.checked }
        }

        AppButton {
            objectName: "saveXpButton"
            text: "ذخیره تنظیمات"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["xp_per_message", xpPerMessage.value], ["xp_cooldown", xpCooldown.value]],
                                    " تنظیمات XP ذخیره شد")
        }

        NoteBox {
            objectName: "xpExplanation"
            boxHeight: 80
            iconName: "info"
            text: ""

            Label {
                Layout.fillWidth: true
                text: " **چطور کار می‌کند؟**"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.bold: true
                color: Theme.primaryText
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                objectName: "xpExplanationText"
                Layout.fillWidth: true
                text: "• هر " + section.fa(xpCooldown.value) + " ثانیه یک‌بار، پیام کاربر " + section.fa(xpPerMessage.value)
                      + " XP می‌دهد\n• هر Level نیاز به Level×۱۰۰ XP برای رسیدن به بعدی دارد\n"
                      + "• Level ۱: ۰-۹۹ | Level ۲: ۱۰۰-۲۹۹ | Level ۳: ۳۰۰-۵۹۹ | ..."
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
    }

    Card {
        title: "چک‌این روزانه"
        iconName: "emoji_calendar"

        HintText {
            text: "اعضا با ارسال /checkin هر ۲۴ ساعت یک‌بار پاداش XP می‌گیرند. "
                  + "اگه پشت سر هم چک‌این کنند، پاداش بیشتر می‌شود (تا ۵۰۰ XP)."
        }

        Divider {}

        SettingSwitchRow {
            id: checkinRow
            control.objectName: "checkinEnabledSwitch"
            text: "فعال:"
            control.enabled: section.canEdit
            onToggled: section.switched(checkinRow.control, "checkin_enabled")
        }

        LabeledSpin {
            id: checkinBase
            spin.objectName: "checkinBaseXpSpin"
            label: "پاداش پایه (XP)"
            from: 10
            to: 500
            stepSize: 10
            value: 100
            spin.enabled: checkinRow.control.checked
        }

        AppButton {
            objectName: "saveCheckinButton"
            text: "ذخیره"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["checkin_base_xp", checkinBase.value]], " تنظیمات چک‌این ذخیره شد")
        }

        NoteBox {
            boxHeight: 100
            color: Theme.successLight
            border.color: Theme.success
            iconName: ""
            text: ""

            Label {
                Layout.fillWidth: true
                text: " **پاداش روزانه:**"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.bold: true
                color: Theme.successText
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                objectName: "checkinRewardText"
                Layout.fillWidth: true
                text: "• روز ۱: " + section.fa(checkinBase.value) + " XP\n• روز ۲: " + section.fa(checkinBase.value + 50)
                      + " XP\n• روز ۳: " + section.fa(checkinBase.value + 100) + " XP\n• روز ۴-۶: تا "
                      + section.fa(checkinBase.value + 250) + " XP\n• روز ۷+: ۵۰۰ XP (بونوس هفتگی) "
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
