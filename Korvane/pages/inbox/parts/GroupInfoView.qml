import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The information of the group being administered inside the resource popup, with the ways
// into its members, editor, administrators, banned members, settings and join requests.
ColumnLayout {
    id: view

    // The page's InboxGroupAdmin.
    property InboxGroupAdmin groups: null
    // The page's InboxGroupSettings.
    property InboxGroupSettings settings: null
    readonly property var info: groups ? groups.remoteGroupInfo : ({})

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    Label {
        objectName: "groupInfoTitle"
        Layout.fillWidth: true
        text: InboxMessages.firstText(view.info, ["title", "name"]) || "گروه"
        font.bold: true
        font.family: Theme.fontFamily
        color: Theme.textColor
        horizontalAlignment: Text.AlignLeft
    }
    Label {
        objectName: "groupInfoDescription"
        Layout.fillWidth: true
        text: InboxMessages.firstText(view.info, ["description", "desc"]) || "بدون توضیحات"
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
    }
    Label {
        Layout.fillWidth: true
        text: "شناسه: " + (view.groups ? view.groups.activeGroupGuid : "")
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        color: Theme.textMuted
        horizontalAlignment: Text.AlignLeft
    }
    RowLayout {
        Layout.fillWidth: true
        AppButton {
            objectName: "groupInfoMembers"
            text: "اعضا"
            btnColor: Theme.surface
            onClicked: view.groups.openGroupMembers(view.groups.activeGroupGuid)
        }
        AppButton {
            objectName: "groupInfoEdit"
            text: "ویرایش"
            btnColor: Theme.surface
            onClicked: view.groups.openGroupEditor()
        }
        AppButton {
            objectName: "groupInfoAdmins"
            text: "مدیران"
            btnColor: Theme.surface
            onClicked: view.groups.openGroupAdmins(view.groups.activeGroupGuid)
        }
        AppButton {
            objectName: "groupInfoBanned"
            text: "مسدود‌شده‌ها"
            btnColor: Theme.surface
            onClicked: view.groups.openBannedMembers(view.groups.activeGroupGuid)
        }
        AppButton {
            objectName: "groupInfoSettings"
            text: "تنظیمات"
            btnColor: Theme.surface
            enabled: view.settings !== null
            onClicked: view.settings.openGroupSettings(view.groups.activeGroupGuid)
        }
        AppButton {
            objectName: "groupInfoRequests"
            text: "درخواست‌ها"
            btnColor: Theme.surface
            onClicked: view.groups.openGroupJoinRequests(view.groups.activeGroupGuid)
        }
    }
}
