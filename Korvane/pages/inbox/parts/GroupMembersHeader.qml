import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The search row and the status line above the member list of the group being administered.
ColumnLayout {
    id: header

    // The page's InboxGroupAdmin.
    property InboxGroupAdmin groups: null
    // The page's InboxContacts, for the account's contact list.
    property InboxContacts contacts: null
    readonly property string status: groups ? groups.page.groupMembersStatus : ""

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    RowLayout {
        Layout.fillWidth: true
        AppTextField {
            objectName: "groupSearchField"
            Layout.fillWidth: true
            placeholderText: "جستجوی عضو..."
            text: header.groups ? header.groups.groupSearchText : ""
            onTextEdited: header.groups.groupSearchText = text
            onAccepted: header.groups.searchGroupMembers()
        }
        AppButton {
            objectName: "groupSearchButton"
            Layout.fillWidth: false
            text: "جستجو"
            onClicked: header.groups.searchGroupMembers()
        }
        AppButton {
            objectName: "groupContactsButton"
            Layout.fillWidth: false
            text: "مخاطبان"
            btnColor: Theme.surface
            enabled: header.groups !== null && header.groups.connected
            onClicked: if (header.contacts) header.contacts.requestContacts(false)
        }
    }
    Label {
        objectName: "groupMembersStatus"
        Layout.fillWidth: true
        visible: header.status !== ""
        text: header.status
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        color: header.status.indexOf("ناموفق") >= 0 ? Theme.danger : Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
    }
}
