import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One scheduled campaign of the scheduler's list, with its start, its recurrence and the two
// actions: start now and cancel the schedule.
Rectangle {
    id: listRow

    required property var modelData
    // The start and the recurrence, worded by the scheduler, and whether the campaign manager is
    // running, while which the row offers no start now.
    property string scheduledAtText: ""
    property string recurrenceText: ""
    property bool managerRunning: false

    signal runNowRequested(var schedule)
    signal cancelRequested(var schedule)

    objectName: "scheduleRow"
    implicitHeight: rowColumn.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: rowColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 8
        Label {
            objectName: "scheduleTitle"
            Layout.fillWidth: true
            text: String(listRow.modelData.title || "") !== "" ? listRow.modelData.title : "کمپین بدون عنوان"
            font.family: Theme.fontFamily
            font.bold: true
            color: Theme.textColor
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "scheduleTime"
            Layout.fillWidth: true
            text: "زمان اجرا: " + listRow.scheduledAtText
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "scheduleRecurrence"
            Layout.fillWidth: true
            text: listRow.recurrenceText
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.primary
            horizontalAlignment: Text.AlignLeft
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            AppButton {
                objectName: "runNowButton"
                width: implicitWidth
                text: "اجرا اکنون"
                iconName: "action_play"
                btnColor: Theme.success
                enabled: !listRow.managerRunning
                onClicked: listRow.runNowRequested(listRow.modelData)
            }
            AppButton {
                objectName: "cancelScheduleButton"
                width: implicitWidth
                text: "لغو"
                iconName: "action_close"
                btnColor: Theme.surfaceMuted
                onClicked: listRow.cancelRequested(listRow.modelData)
            }
        }
    }
}
