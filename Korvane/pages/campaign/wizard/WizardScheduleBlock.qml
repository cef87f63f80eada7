import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Scheduling of an approved campaign, once or recurring, and cancelling a schedule. The Jalali
// texts are turned into UTC times by the page; the manager decides every other rule and says
// only yes or no, so a refusal has one text for every cause.
ColumnLayout {
    id: block

    property CampaignPageState page: null
    property string status: ""

    property alias campaignScheduleDateTime: campaignScheduleDateTime
    property alias recurrenceTypeBox: recurrenceTypeBox
    property alias recurrenceEndDate: recurrenceEndDate

    readonly property var kinds: ["once", "daily", "weekly", "monthly"]
    readonly property string kind: page ? page.recurrenceType : "once"
    readonly property var weekdays: [
        { day: 1, text: "شنبه" }, { day: 2, text: "یکشنبه" }, { day: 3, text: "دوشنبه" },
        { day: 4, text: "سه\u200Cشنبه" }, { day: 5, text: "چهارشنبه" }, { day: 6, text: "پنجشنبه" },
        { day: 7, text: "جمعه" }
    ]

    spacing: Theme.spacingSm

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    function schedule() {
        const start = page.jalaliDateTimeToIso(campaignScheduleDateTime.text)
        if (String(start) === "") {
            _notice("تاریخ و ساعت شمسی معتبر نیست؛ نمونه: ۱۴۰۵/۰۹/۰۲ ۱۰:۰۰", Theme.noticeFailure)
            return false
        }
        const id = Number(page.selectedCampaign)
        let ok = false
        if (kind === "once") {
            ok = Campaigns.scheduleCampaign(id, start)
        } else {
            if (kind === "weekly" && (!page.recurrenceDays || page.recurrenceDays.length === 0)) {
                _notice("برای تکرار هفتگی حداقل یک روز را انتخاب کنید.", Theme.noticeFailure)
                return false
            }
            const end = page.jalaliDateToEndIso(recurrenceEndDate.text)
            if (recurrenceEndDate.text.trim() !== "" && String(end) === "") {
                _notice("تاریخ پایان تکرار معتبر نیست؛ نمونه: ۱۴۰۵/۱۲/۲۹", Theme.noticeFailure)
                return false
            }
            // The days go with every kind; the manager reads them for the weekly kind only.
            ok = Campaigns.scheduleRecurringCampaign(id, start, kind, Number(page.recurrenceInterval),
                                                     page.recurrenceDaysCsv(), String(end))
        }
        if (ok)
            _notice("زمان\u200Cبندی کمپین ثبت شد.", Theme.noticeSuccess)
        else
            _notice("زمان\u200Cبندی انجام نشد؛ وضعیت تأیید، ایمنی و تاریخ را بررسی کنید.", Theme.noticeFailure)
        page.reloadRequested()
        return ok
    }

    function cancelSchedule() {
        const ok = Campaigns.cancelScheduledCampaign(Number(page.selectedCampaign))
        if (ok)
            _notice("زمان\u200Cبندی لغو شد؛ کمپین تأییدشده باقی ماند.", Theme.noticeSuccess)
        else
            _notice("برای این کمپین زمان\u200Cبندی فعالی وجود ندارد.", Theme.noticeFailure)
        page.reloadRequested()
        return ok
    }

    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        text: "زمان\u200Cبندی فقط برای کمپین تأییدشده فعال است. تاریخ و ساعت را به شمسی وارد کنید؛ نمونه: ۱۴۰۵/۰۹/۰۲ ۱۰:۰۰. زمان واردشده بر اساس ساعت محلی سیستم به زمان استاندارد تبدیل و در پایگاه داده ذخیره می\u200Cشود."
    }

    AppTextField {
        id: campaignScheduleDateTime
        objectName: "campaignScheduleDateTime"
        Layout.fillWidth: true
        placeholderText: "۱۴۰۵/۰۹/۰۲ ۱۰:۰۰"
        inputMethodHints: Qt.ImhNoPredictiveText
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        WizardLabel {
            Layout.fillWidth: false
            text: "نوع زمان\u200Cبندی"
        }

        AppComboBox {
            id: recurrenceTypeBox
            objectName: "recurrenceTypeBox"
            Layout.fillWidth: true
            model: ["یکباره", "روزانه", "هفتگی", "ماهانه"]
            currentIndex: 0
            onCurrentIndexChanged: if (block.page && currentIndex >= 0) block.page.recurrenceType = block.kinds[currentIndex]
        }

        WizardLabel {
            Layout.fillWidth: false
            visible: block.kind !== "once"
            text: "تکرار"
        }

        SpinBox {
            id: recurrenceIntervalBox
            objectName: "recurrenceIntervalBox"
            visible: block.kind !== "once"
            from: 1
            to: 365
            value: block.page ? block.page.recurrenceInterval : 1
            onValueModified: block.page.recurrenceInterval = value
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: block.kind === "weekly"
        spacing: 6

        WizardLabel {
            Layout.fillWidth: false
            Layout.preferredWidth: 90
            text: "روزهای هفته"
        }

        Flow {
            Layout.fillWidth: true
            spacing: 6

            Repeater {
                model: block.weekdays

                Button {
                    id: dayButton
                    required property var modelData
                    readonly property bool chosen: block.page !== null && block.page.recurrenceDays.indexOf(modelData.day) >= 0
                    objectName: "weekday" + modelData.day
                    width: 86
                    height: 34
                    checkable: true
                    checked: chosen
                    text: modelData.text
                    font.family: Theme.fontFamily
                    background: Rectangle {
                        radius: Theme.radiusSm
                        color: dayButton.chosen ? Theme.primaryLight : Theme.surfaceMuted
                        border.color: dayButton.chosen ? Theme.primary : Theme.border
                    }
                    onClicked: {
                        block.page.toggleRecurrenceDay(modelData.day)
                        checked = Qt.binding(function() { return dayButton.chosen })
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: block.kind !== "once"
        spacing: Theme.spacingSm

        WizardLabel {
            Layout.fillWidth: false
            text: "پایان تکرار (اختیاری)"
        }

        AppTextField {
            id: recurrenceEndDate
            objectName: "recurrenceEndDate"
            Layout.fillWidth: true
            placeholderText: "۱۴۰۵/۱۲/۲۹"
            inputMethodHints: Qt.ImhNoPredictiveText
        }

        Text {
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.textMuted
            text: "خالی = بدون تاریخ پایان"
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        AppButton {
            objectName: "scheduleButton"
            Layout.fillWidth: true
            text: "ثبت زمان\u200Cبندی"
            iconName: "emoji_calendar"
            enabled: block.status === "approved" && campaignScheduleDateTime.text.trim() !== ""
            onClicked: block.schedule()
        }

        AppButton {
            objectName: "cancelScheduleButton"
            Layout.fillWidth: true
            text: "لغو زمان\u200Cبندی"
            iconName: "action_close"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            enabled: block.status === "scheduled"
            onClicked: block.cancelSchedule()
        }
    }
}
