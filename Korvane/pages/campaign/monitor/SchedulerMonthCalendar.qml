import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "SchedulerFormat.js" as SchedulerFormat

// The Jalali month of the scheduler: the month bar, the weekdays from Saturday and six weeks of
// day cells with the campaigns that start on each day.
Rectangle {
    id: monthCard

    // The scheduled campaigns and the month shown, as the scheduler holds them; the campaign
    // page's state gives the digits. A move to the month before or after goes back to the scheduler.
    property var rows: []
    property int year: 0
    property int month: 0
    property CampaignPageState controller: null
    signal monthShifted(int delta)
    readonly property int monthLength: month >= 1 && month <= 12 ? JalaliCalendar.daysInJalaliMonth(year, month) : 0
    readonly property int firstOffset: month >= 1 && month <= 12
        ? SchedulerFormat.firstDayOffset(JalaliCalendar.jalaliToGregorian(year, month, 1)) : 0

    function faNumber(value) {
        return controller ? controller.faNumber(value) : String(value)
    }

    // The rows scheduled on a day of the month shown, by the local Jalali date of their start.
    function dayRows(day) {
        const found = []
        for (let i = 0; i < rows.length; ++i) {
            const seconds = SchedulerFormat.startSeconds(rows[i].scheduled_at)
            if (seconds === null)
                continue
            const parts = JalaliCalendar.toJalaliParts(seconds)
            if (parts.length < 3)
                continue
            if (Number(parts[0]) === year && Number(parts[1]) === month && Number(parts[2]) === day)
                found.push(rows[i])
        }
        return found
    }

    objectName: "calendarCard"
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Label {
            text: "تقویم شمسی"
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.bold: true
            color: Theme.textColor
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "previousMonthButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 112
                text: "ماه قبل"
                iconName: "action_chevron_right"
                btnColor: Theme.surfaceMuted
                onClicked: monthCard.monthShifted(-1)
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                radius: Theme.radiusMd
                color: Theme.surfaceMuted
                border.width: 1
                border.color: Theme.border
                Label {
                    objectName: "monthTitle"
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    text: monthCard.faNumber(monthCard.year) + " / " + monthCard.faNumber(monthCard.month)
                          + " — " + JalaliCalendar.monthName(monthCard.month)
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: Theme.primary
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AppButton {
                objectName: "nextMonthButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 112
                text: "ماه بعد"
                iconName: "action_chevron_left"
                btnColor: Theme.surfaceMuted
                onClicked: monthCard.monthShifted(1)
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 7
            columnSpacing: 4
            Repeater {
                model: ["شنبه", "یکشنبه", "دوشنبه", "سه‌شنبه", "چهارشنبه", "پنج‌شنبه", "جمعه"]
                Label {
                    required property string modelData
                    objectName: "weekdayLabel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: modelData
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        GridLayout {
            objectName: "dayGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 360
            columns: 7
            rowSpacing: 4
            columnSpacing: 4
            Repeater {
                model: 42
                Rectangle {
                    id: cell
                    required property int index
                    readonly property int dayNumber: SchedulerFormat.dayNumber(index, monthCard.firstOffset)
                    readonly property bool inMonth: dayNumber >= 1 && dayNumber <= monthCard.monthLength
                    readonly property var dayItems: inMonth ? monthCard.dayRows(dayNumber) : []
                    readonly property bool busy: dayItems.length > 0

                    objectName: "dayCell" + index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 1
                    Layout.minimumHeight: 56
                    radius: Theme.radiusSm
                    clip: true
                    color: !inMonth ? Theme.surfaceMuted : busy ? Theme.primaryLight : Theme.surface
                    border.width: 1
                    border.color: busy ? Theme.primary : Theme.border

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 7
                        spacing: 1
                        visible: cell.inMonth
                        Label {
                            objectName: "dayNumberLabel"
                            Layout.fillWidth: true
                            text: cell.inMonth ? monthCard.faNumber(cell.dayNumber) : ""
                            font.family: Theme.fontFamily
                            font.bold: cell.busy
                            color: cell.busy ? Theme.primary : Theme.textSecondary
                            horizontalAlignment: Text.AlignLeft
                        }
                        Repeater {
                            model: cell.dayItems.slice(0, 2)
                            Label {
                                required property var modelData
                                objectName: "dayCampaign"
                                Layout.fillWidth: true
                                text: "• " + (String(modelData.title || "") !== "" ? modelData.title : "کمپین")
                                font.family: Theme.fontFamily
                                font.pixelSize: 8
                                color: Theme.textColor
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                        Label {
                            objectName: "dayMore"
                            visible: cell.dayItems.length > 2
                            text: "+" + monthCard.faNumber(cell.dayItems.length - 2)
                            font.family: Theme.fontFamily
                            font.pixelSize: 8
                            color: Theme.primary
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            text: "تمام تاریخ‌های این تقویم شمسی هستند. زمان داخلی برای پایداری و جلوگیری از خطای منطقه زمانی به‌صورت استاندارد ذخیره می‌شود."
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
