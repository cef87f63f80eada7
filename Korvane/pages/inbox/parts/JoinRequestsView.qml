import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The group's pending join requests, each to accept or reject.
ColumnLayout {
    id: view

    // The page's InboxGroupAdmin.
    property InboxGroupAdmin groups: null
    readonly property var rows: groups ? groups.remoteGroupJoinRequests : []

    Layout.fillWidth: true
    spacing: 4

    Label {
        objectName: "joinRequestsHeading"
        Layout.fillWidth: true
        text: view.rows.length === 0 ? "درخواست در انتظار بررسی وجود ندارد." : "درخواست‌های در انتظار بررسی"
        font.bold: true
        font.family: Theme.fontFamily
        color: Theme.textColor
        horizontalAlignment: Text.AlignLeft
    }
    Repeater {
        model: view.rows
        delegate: Rectangle {
            id: request
            objectName: "joinRequestRow"
            required property var modelData
            readonly property string userId: InboxMessages.firstText(modelData, ["user_guid", "userGuid", "guid", "id"])
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            radius: Theme.radiusSm
            color: Theme.surface
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingSm
                LayoutMirroring.enabled: true
                LayoutMirroring.childrenInherit: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: InboxMessages.firstText(request.modelData, ["title", "name", "first_name", "username",
                                                                          "user_guid", "userGuid"]) || "کاربر"
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: request.userId
                        font.pixelSize: Theme.fontXs
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                AppButton {
                    objectName: "joinAccept"
                    Layout.fillWidth: false
                    text: "پذیرش"
                    onClicked: view.groups.actionGroupJoinRequest(request.userId, "accept")
                }
                AppButton {
                    objectName: "joinReject"
                    Layout.fillWidth: false
                    text: "رد"
                    btnColor: Theme.surface
                    onClicked: view.groups.actionGroupJoinRequest(request.userId, "reject")
                }
            }
        }
    }
}
