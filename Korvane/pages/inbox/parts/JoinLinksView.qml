import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The join links of the group being administered, as the last join-links answer gave them,
// each to revoke; and the ways to a new link and to a fresh list.
ColumnLayout {
    id: view

    // The page's InboxGroupSettings.
    property InboxGroupSettings settings: null
    readonly property var rows: settings ? settings.remoteGroupJoinLinks : []
    readonly property bool connected: settings !== null && settings.connected

    Layout.fillWidth: true
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "لینک\u200cهای فعال و قابل مدیریت"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppButton {
            objectName: "joinLinksCreate"
            Layout.fillWidth: false
            text: "ایجاد لینک"
            enabled: view.connected
            onClicked: view.settings.openCreateJoinLink()
        }
        AppButton {
            objectName: "joinLinksRefresh"
            Layout.fillWidth: false
            text: "تازه\u200cسازی"
            btnColor: Theme.surface
            enabled: view.connected
            onClicked: view.settings.refreshJoinLinks()
        }
    }
    DialogStatusLine {
        objectName: "joinLinkStatus"
        text: view.settings ? view.settings.joinLinkStatus : ""
    }
    Repeater {
        model: view.rows
        delegate: Rectangle {
            id: entry
            objectName: "joinLinkRow"
            required property var modelData
            readonly property var shown: InboxGroupRules.joinLinkView(modelData)
            Layout.fillWidth: true
            Layout.preferredHeight: 86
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
                        objectName: "joinLinkTitle"
                        Layout.fillWidth: true
                        text: entry.shown.title !== "" ? entry.shown.title : "لینک ورود"
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "joinLinkAddress"
                        Layout.fillWidth: true
                        text: entry.shown.link
                        font.pixelSize: Theme.fontXs
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideMiddle
                    }
                    Label {
                        objectName: "joinLinkUsage"
                        Layout.fillWidth: true
                        text: "محدودیت استفاده: " + PersianDigits.toPersianDigits(entry.shown.usageLimit !== ""
                                                                                 ? entry.shown.usageLimit : "0")
                        font.pixelSize: Theme.fontXs
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                AppButton {
                    objectName: "joinLinkRevoke"
                    Layout.fillWidth: false
                    text: "ابطال"
                    btnColor: Theme.surface
                    onClicked: view.settings.revokeJoinLink(entry.shown.hash)
                }
            }
        }
    }
}
