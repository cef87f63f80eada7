import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One administrator's permissions as the service reported them, with the way into the editor.
ColumnLayout {
    id: view

    // The page's InboxGroupAdmin.
    property InboxGroupAdmin groups: null
    readonly property var keys: groups ? groups.remoteAdminAccess : []

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    Label {
        Layout.fillWidth: true
        text: view.groups ? view.groups.pendingGroupUserTitle : ""
        font.bold: true
        font.family: Theme.fontFamily
        color: Theme.textColor
        horizontalAlignment: Text.AlignLeft
    }
    Label {
        objectName: "adminAccessKeys"
        Layout.fillWidth: true
        text: view.keys.length > 0 ? view.keys.join("، ") : "دسترسی ثبت‌شده‌ای برگردانده نشد."
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
    }
    AppButton {
        objectName: "adminAccessEdit"
        text: "ویرایش دسترسی‌ها"
        enabled: view.groups !== null && view.groups.connected
        onClicked: view.groups.openAdminPermissionEditor(view.groups.pendingGroupUserGuid, view.groups.pendingGroupUserTitle)
    }
}
