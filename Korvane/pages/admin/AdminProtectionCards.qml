import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Night mode, repeated messages and suspicious activity, anti-flood, anti-forward and
// anti-link, and the exemption of the group's admins.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    property bool canEdit: false

    property alias nightModeSwitch: nightRow.control
    property alias nightStartSpin: nightStart.spin
    property alias nightEndSpin: nightEnd.spin
    property alias duplicateSwitch: duplicateRow.control
    property alias dupCountSpin: dupCount.spin
    property alias dupWindowSpin: dupWindow.spin
    property alias suspiciousSwitch: suspiciousRow.control
    property alias suspCountSpin: suspCount.spin
    property alias suspWindowSpin: suspWindow.spin
    property alias antifloodSwitch: antifloodRow.control
    property alias antifloodMaxSpin: antifloodMax.spin
    property alias antifloodWindowSpin: antifloodWindow.spin
    property alias antifloodMuteSpin: antifloodMute.spin
    property alias antifloodActionCombo: antifloodActionCombo
    property alias antiforwardSwitch: antiforwardRow.control
    property alias antilinkSwitch: antilinkRow.control
    property alias antilinkActionCombo: antilinkActionCombo
    property alias exemptAdminsSwitch: exemptAdminsSwitch

    readonly property var antifloodActions: ["warn_then_mute", "mute", "warn"]
    readonly property var antilinkActions: ["delete_warn", "delete_only", "mute"]

    Layout.fillWidth: true
    spacing: Theme.spacingLg

    function save(pairs, text) {
        if (String(SelectedGroup.adminChatId) === "")
            return false
        return admin.saveAndReport(pairs, text, false)
    }

    // A switch the operator changed: stored at once, put back when the database refuses.
    function switched(control, field, onText, offText) {
        if (admin.filling || String(SelectedGroup.adminChatId) === "")
            return
        const text = onText === undefined ? "" : (control.checked ? onText : offText)
        if (!admin.saveAndReport([[field, control.checked ? 1 : 0]], text, false))
            control.checked = !control.checked
    }

    Card {
        title: "حالت شب"
        iconName: "action_moon"

        SettingSwitchRow {
            id: nightRow
            control.objectName: "nightModeSwitch"
            text: "فعال:"
            control.enabled: section.canEdit
            onToggled: section.switched(nightRow.control, "night_mode_enabled")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            LabeledSpin { id: nightStart; spin.objectName: "nightStartSpin"; label: "شروع (ساعت)"; boldLabel: false; from: 0; to: 23; value: 0 }
            LabeledSpin { id: nightEnd; spin.objectName: "nightEndSpin"; label: "پایان (ساعت)"; boldLabel: false; from: 0; to: 23; value: 8 }
        }

        AppButton {
            objectName: "saveNightButton"
            text: "ذخیره زمان"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["night_start_hour", nightStart.value], ["night_end_hour", nightEnd.value]],
                                    "زمان حالت شب ذخیره شد")
        }

        HintText {
            small: true
            text: " در این ساعات، پیام کاربران عادی حذف می‌شود."
        }
    }

    Card {
        title: "ضد تکرار و ضد اسپم"
        iconName: "emoji_repeat"

        SettingSwitchRow {
            id: duplicateRow
            control.objectName: "duplicateSwitch"
            text: "حذف پیام‌های تکراری:"
            control.enabled: section.canEdit
            onToggled: section.switched(duplicateRow.control, "duplicate_enabled")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            LabeledSpin { id: dupCount; spin.objectName: "dupCountSpin"; label: "حداکثر تکرار"; boldLabel: false; from: 2; to: 20; value: 3 }
            LabeledSpin { id: dupWindow; spin.objectName: "dupWindowSpin"; label: "بازه (ثانیه)"; boldLabel: false; from: 3; to: 120; value: 10 }
        }

        AppButton {
            objectName: "saveDuplicateButton"
            text: "ذخیره تنظیمات تکرار"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["duplicate_count", dupCount.value], ["duplicate_window", dupWindow.value]],
                                    "تنظیمات ذخیره شد")
        }

        Divider {}

        SettingSwitchRow {
            id: suspiciousRow
            control.objectName: "suspiciousSwitch"
            text: "هشدار فعالیت مشکوک:"
            control.enabled: section.canEdit
            onToggled: section.switched(suspiciousRow.control, "suspicious_enabled")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            LabeledSpin { id: suspCount; spin.objectName: "suspCountSpin"; label: "حداکثر پیام"; boldLabel: false; from: 5; to: 100; value: 10 }
            LabeledSpin { id: suspWindow; spin.objectName: "suspWindowSpin"; label: "بازه (ثانیه)"; boldLabel: false; from: 5; to: 60; value: 10 }
        }

        AppButton {
            objectName: "saveSuspiciousButton"
            text: "ذخیره تنظیمات هشدار"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["suspicious_count", suspCount.value], ["suspicious_window", suspWindow.value]],
                                    "تنظیمات ذخیره شد")
        }
    }

    Card {
        title: "ضد اسپم (Anti-Flood)"
        iconName: "action_warn"

        HintText {
            text: "جلوگیری از ارسال سریع پیام‌های متعدد. " + "کاربرانی که در بازه‌ی کوتاه پیام‌های زیادی بفرستند، "
                  + "اخطار می‌گیرند یا به مدت مشخصی سکوت می‌شوند."
        }

        SettingSwitchRow {
            id: antifloodRow
            control.objectName: "antifloodSwitch"
            text: "فعال:"
            control.enabled: section.canEdit
            onToggled: section.switched(antifloodRow.control, "antiflood_enabled")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            LabeledSpin { id: antifloodMax; spin.objectName: "antifloodMaxSpin"; label: "حداکثر پیام"; from: 2; to: 20; value: 5 }
            LabeledSpin { id: antifloodWindow; spin.objectName: "antifloodWindowSpin"; label: "بازه (ثانیه)"; from: 1; to: 30; value: 3 }
        }

        LabeledSpin { id: antifloodMute; spin.objectName: "antifloodMuteSpin"; label: "مدت سکوت (دقیقه)"; from: 1; to: 60; value: 10 }

        HintText {
            small: true
            text: " بین ۱ تا ۶۰ دقیقه. پیشنهاد: ۱۰ دقیقه"
        }

        FieldLabel { text: "عملیات:" }

        AppComboBox {
            id: antifloodActionCombo
            objectName: "antifloodActionCombo"
            Layout.fillWidth: true
            model: [" اخطار سپس سکوت (پیشنهادی)", " سکوت فوری", " فقط اخطار"]
        }

        AppButton {
            objectName: "saveAntifloodButton"
            text: "ذخیره تنظیمات"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["antiflood_max", antifloodMax.value], ["antiflood_window", antifloodWindow.value],
                                     ["antiflood_mute_duration", antifloodMute.value * 60],
                                     ["antiflood_action", section.antifloodActions[Math.max(0, antifloodActionCombo.currentIndex)]]],
                                    " تنظیمات Anti-Flood ذخیره شد")
        }

        NoteBox {
            boxHeight: 50
            text: "بعد از اتمام مدت سکوت، کاربر خودکار آن‌میوت می‌شود و می‌تواند دوباره پیام دهد."
        }
    }

    Card {
        title: "ضد فوروارد و ضد لینک"
        iconName: "action_link"

        HintText { text: "جلوگیری از فوروارد پیام‌ها و ارسال لینک‌های خارجی در گروه" }

        Divider {}

        SettingSwitchRow {
            id: antiforwardRow
            control.objectName: "antiforwardSwitch"
            text: " ضد فوروارد:"
            control.enabled: section.canEdit
            onToggled: section.switched(antiforwardRow.control, "antiforward_enabled")
        }

        HintText {
            small: true
            text: "پیام‌هایی که از گروه/کانال دیگه فوروارد شدن، پاک می‌شن + اخطار"
        }

        Divider {}

        SettingSwitchRow {
            id: antilinkRow
            control.objectName: "antilinkSwitch"
            text: " ضد لینک:"
            control.enabled: section.canEdit
            onToggled: section.switched(antilinkRow.control, "antilink_enabled")
        }

        FieldLabel { text: "عملیات ضد لینک:" }

        AppComboBox {
            id: antilinkActionCombo
            objectName: "antilinkActionCombo"
            Layout.fillWidth: true
            model: [" حذف + اخطار (پیشنهادی)", " فقط حذف (بدون اخطار)", " سکوت فوری ۱۰ دقیقه"]
        }

        AppButton {
            objectName: "saveAntilinkButton"
            text: "ذخیره تنظیمات"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["antilink_action", section.antilinkActions[Math.max(0, antilinkActionCombo.currentIndex)]]],
                                    " تنظیمات ضد فوروارد و لینک ذخیره شد")
        }

        NoteBox {
            objectName: "antilinkNote"
            boxHeight: 55
            // Isolated, the Latin name at its start leaves the line right to left, its full stop
            // at the left end.
            text: PersianText.isolate("Anti-Link") + " لینک‌های روبیکا (rubika.ir)، تلگرام (t.me)، واتس‌اپ، اینستاگرام و هر سایت خارجی دیگری را شامل می‌شود."
        }
    }

    Card {
        title: "معافیت ادمین‌ها"
        iconName: "role_owner"

        HintText {
            text: "تعیین کنید که ادمین‌های گروه (در Rubika) از محدودیت‌ها معاف باشند یا نه. "
                  + "این شامل تمام محدودیت‌ها می‌شود: ضد لینک، ضد فوروارد، ضد اسپم، حالت شب، ضد تکرار و..."
        }

        Divider {}

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppIcon {
                iconName: "role_owner"
                iconSize: 24
                iconColor: Theme.warning
                fallbackText: ""
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    text: "ادمین‌ها معاف باشند"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontMd
                    font.bold: true
                    color: Theme.textColor
                    horizontalAlignment: Text.AlignLeft
                }

                Label {
                    Layout.fillWidth: true
                    text: exemptAdminsSwitch.checked ? " ادمین‌ها می‌توانند لینک و فایل بفرستند"
                                                     : " ادمین‌ها هم مثل کاربران عادی محدود می‌شوند"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: exemptAdminsSwitch.checked ? Theme.successText : Theme.dangerText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
            }

            AppSwitch {
                id: exemptAdminsSwitch
                objectName: "exemptAdminsSwitch"
                enabled: section.canEdit
                Accessible.name: "ادمین‌ها معاف باشند"
                onToggled: section.switched(exemptAdminsSwitch, "exempt_admins", " ادمین‌ها معاف شدند", " ادمین‌ها هم محدود شدند")
            }
        }

        NoteBox {
            boxHeight: 60
            text: "مالک گروه همیشه معاف است. این تنظیم فقط روی ادمین‌ها و سازنده‌های Rubika اثر می‌گذارد."
        }
    }
}
