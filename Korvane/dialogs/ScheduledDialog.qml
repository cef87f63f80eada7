import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Stores a message that the bot sends to the loaded group at a Jalali date and time, once or
// repeating. The date fields start from today as read when the window made the dialog.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property GroupAdmin admin
    readonly property var recurringTypes: ["once", "daily", "weekly", "monthly"]
    readonly property var _today: JalaliCalendar.todayJalaliParts()
    property alias schedYearSpin: schedYear.spin
    property alias schedDaySpin: schedDay.spin
    property alias schedHourSpin: schedHour.spin
    property alias schedMinuteSpin: schedMinute.spin
    property alias schedMonthCombo: schedMonthCombo
    property alias scheduledRecurringCombo: scheduledRecurringCombo
    property alias scheduledTextField: scheduledTextField
    property alias scheduledLabelField: scheduledLabelField

    title: "افزودن پیام زمان‌بندی‌شده"
    dialogIcon: "emoji_calendar"
    modal: true
    width: 560
    height: 720
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape

    // The day follows the chosen year and month: its maximum at once, its value reset to the
    // smaller of today's day and the month's length.
    function _resetDay() {
        // Called while the fields are still being made.
        if (!schedYear || !schedMonthCombo || !schedDay)
            return
        const days = JalaliCalendar.daysInJalaliMonth(schedYear.value, schedMonthCombo.currentIndex + 1)
        schedDay.to = days
        schedDay.value = Math.min(Number(_today[2]), days)
    }

    function save() {
        const toast = Toasts
        const text = scheduledTextField.text.trim()
        if (text === "") {
            toast.warning("متن پیام الزامی است")
            return
        }
        const ts = JalaliCalendar.toUnixTimestamp(schedYear.value, schedMonthCombo.currentIndex + 1, schedDay.value,
                                                  schedHour.value, schedMinute.value)
        if (!(ts > 0)) {
            toast.error("تاریخ نامعتبر است")
            return
        }
        if (ts <= Math.floor(Date.now() / 1000)) {
            toast.warning("زمان باید در آینده باشد")
            return
        }
        const blocker = admin.writeBlocker()
        if (blocker !== "") {
            toast.warning(blocker)
            return
        }
        const label = scheduledLabelField.text.trim()
        const id = DB.addScheduledMessage(String(SelectedGroup.adminChatId), text, ts,
                                          recurringTypes[Math.max(0, scheduledRecurringCombo.currentIndex)], 0,
                                          label !== "" ? label : "بدون عنوان")
        if (id < 0) {
            toast.error("خطا در ذخیره")
            return
        }
        scheduledTextField.text = ""
        scheduledLabelField.text = ""
        admin.loadScheduledMessages()
        toast.success(" پیام برای " + JalaliCalendar.formatJalali(ts) + " زمان‌بندی شد")
        close()
    }

    Component.onCompleted: {
        schedYear.value = Number(_today[0])
        schedMonthCombo.currentIndex = Number(_today[1]) - 1
        _resetDay()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            radius: Theme.radiusLg
            color: Theme.primary

            // Square bottom corners.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Theme.radiusLg
                color: Theme.primary
            }

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingMd
                spacing: Theme.spacingSm

                AppIcon {
                    iconName: "tab_advanced"
                    iconSize: 24
                    whiteIcon: true
                    fallbackText: ""
                }

                Label {
                    Layout.fillWidth: true
                    text: dialog.title
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.bold: true
                    color: Theme.textOnPrimary
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        FieldLabel { text: "عنوان (برای شناسایی):" }

        AppTextField {
            id: scheduledLabelField
            objectName: "scheduledLabelField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "مثلاً: پیام صبحگاهی"
        }

        FieldLabel { text: "متن پیام: *" }

        AppTextArea {
            id: scheduledTextField
            objectName: "scheduledTextField"
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            wrapMode: TextEdit.Wrap
            placeholderText: "متن پیام..."
        }

        Label {
            Layout.fillWidth: true
            text: " تاریخ (شمسی):"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
            color: Theme.primaryText
            horizontalAlignment: Text.AlignLeft
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            LabeledSpin {
                id: schedYear
                objectName: "schedYear"
                Layout.preferredWidth: 140
                label: "سال"
                boldLabel: false
                from: 1400
                to: 1450
                value: 1400
                spin.textFromValue: function(value) { return String(value) }
                spin.valueFromText: function(text) { return Number(text) }
                onValueChanged: dialog._resetDay()
            }

            ColumnLayout {
                Layout.preferredWidth: 180
                Layout.fillWidth: true
                spacing: Theme.spacingXs

                Label {
                    Layout.fillWidth: true
                    text: "ماه"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                }

                AppComboBox {
                    id: schedMonthCombo
                    objectName: "schedMonthCombo"
                    Layout.fillWidth: true
                    model: ["فروردین", "اردیبهشت", "خرداد", "تیر", "مرداد", "شهریور", "مهر", "آبان", "آذر", "دی", "بهمن", "اسفند"]
                    onCurrentIndexChanged: dialog._resetDay()
                }
            }

            LabeledSpin {
                id: schedDay
                objectName: "schedDay"
                Layout.preferredWidth: 140
                label: "روز"
                boldLabel: false
                from: 1
                to: 31
                value: 1
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            LabeledSpin { id: schedHour; objectName: "schedHour"; label: "ساعت"; boldLabel: false; from: 0; to: 23; value: 12 }
            LabeledSpin { id: schedMinute; objectName: "schedMinute"; label: "دقیقه"; boldLabel: false; from: 0; to: 59; value: 0 }
        }

        FieldLabel { text: "نوع تکرار:" }

        AppComboBox {
            id: scheduledRecurringCombo
            objectName: "scheduledRecurringCombo"
            Layout.fillWidth: true
            model: [" یک‌بار (فقط همین بار)", " روزانه (هر روز همین ساعت)", " هفتگی (هر هفته همین روز)",
                    " ماهانه (هر ماه همین روز)"]
        }

        NoteBox {
            boxHeight: 50
            color: Theme.successLight
            border.color: Theme.success
            iconName: "action_history"
            iconSize: 16
            text: ""

            Label {
                objectName: "schedulePreview"
                Layout.fillWidth: true
                text: GroupAnnouncements.schedulePreview(schedYear.value, schedMonthCombo.currentIndex + 1, schedDay.value,
                                                    schedHour.value, schedMinute.value)
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.bold: true
                color: Theme.successText
                horizontalAlignment: Text.AlignLeft
            }
        }

        Divider {}

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Item { Layout.fillWidth: true }

            AppButton {
                objectName: "scheduledCancelButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 130
                text: "انصراف"
                iconName: "action_remove"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }

            AppButton {
                id: saveButton
                objectName: "scheduledSaveButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 180
                text: "تأیید و ذخیره"
                iconName: "action_save"
                btnColor: Theme.success
                onClicked: dialog.save()
            }
        }
    }
}
