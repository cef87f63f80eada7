import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "utils/PersianDigits.js" as PersianDigits

// One entry of the main sidebar: a group title, a page, the shop header or a shop section. Its
// roles arrive as required properties, so no binding looks anything up in a map; what the sidebar
// shows as a whole (its width, which entries its search leaves, the page and shop section shown)
// it binds here, and a click goes back to it as `activated`.
Item {
    id: entry

    required property int index
    required property string kind
    required property int page
    required property int shopSection
    required property string icon
    required property string label
    required property string fb
    property bool compact: false
    property int currentPage: -1
    property int shopCurrentSection: -1
    // Whether the entry of the shop section shown is in the list: the shop's header is then
    // not the current entry, so that one entry at a time is marked.
    property bool shopSectionShown: false
    // Whether the entry is in the list at all (the sidebar's rule for its search and form).
    property bool shown: true
    property int shopAttentionOrderCount: 0

    signal activated(string kind, int page, int shopSection)

    readonly property bool isSection: kind === "section"
    readonly property bool isShopSubitem: kind === "shopSubitem"
    readonly property bool active: (kind === "item" && page === currentPage)
        || (kind === "shopHeader" && page === currentPage && !shopSectionShown)
        || (isShopSubitem && currentPage === Pages.Shop && shopCurrentSection === shopSection)
    // From the pointer's hover alone: a MouseArea also counts as containing the mouse after a
    // press that came without a move (a click the moment a popup closed, a touch), and no
    // hover event ever tells it the pointer has gone.
    readonly property bool hovered: hover.hovered
    readonly property color _restColor: Theme.sidebarIcon

    objectName: "sidebarEntry_" + index
    height: isSection ? 32 : isShopSubitem ? 38 : 46
    visible: shown

    Label {
        visible: entry.isSection && !entry.compact
        objectName: "sectionLabel"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        color: Theme.sidebarSectionText
        font.pixelSize: 10
        font.bold: true
        font.family: Theme.fontFamily
        horizontalAlignment: Text.AlignLeft
    }

    Rectangle {
        id: body
        objectName: "entryBody"
        visible: !entry.isSection
        anchors.fill: parent
        radius: Theme.radiusMd
        color: entry.active ? Theme.sidebarActive : entry.hovered ? Theme.sidebarHover : "transparent"
        border.width: entry.active ? 1 : 0
        border.color: Theme.sidebarBorder
        Behavior on color { ColorAnimation { duration: Theme.animFast } }

        Rectangle {
            objectName: "activeBar"
            visible: entry.active
            width: 3
            height: 22
            radius: 2
            color: "white"
            // The start edge, beside the icon.
            anchors.left: parent.left
            anchors.leftMargin: 1
            anchors.verticalCenter: parent.verticalCenter
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: entry.compact ? 0 : 12
            anchors.rightMargin: entry.compact ? 0 : 12
            spacing: entry.compact ? 0 : 11

            Item {
                visible: entry.compact
                Layout.fillWidth: true
            }

            AppIcon {
                objectName: "entryIcon"
                Layout.alignment: Qt.AlignVCenter
                iconName: entry.icon
                fallbackText: entry.fb !== "" ? entry.fb : "\u2022"
                iconSize: 19
                iconColor: entry.active ? "white" : entry._restColor
                whiteIcon: entry.active || !Theme.darkMode
                fallbackColor: entry._restColor
            }

            Label {
                objectName: "entryLabel"
                visible: !entry.compact
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: entry.label
                font.pixelSize: entry.isShopSubitem ? 11 : 12
                font.bold: entry.active
                font.family: Theme.fontFamily
                color: entry.active ? Theme.textOnPrimary : Theme.sidebarText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
            }

            Rectangle {
                objectName: "orderBadge"
                readonly property int count: entry.shopAttentionOrderCount
                visible: entry.isShopSubitem && entry.shopSection === 0 && !entry.compact && count > 0
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredHeight: 20
                Layout.preferredWidth: Math.max(22, badgeText.implicitWidth + 10)
                radius: 10
                color: Theme.sidebarBadge

                Text {
                    id: badgeText
                    objectName: "orderBadgeText"
                    anchors.centerIn: parent
                    text: parent.count > 99 ? "99+" : PersianDigits.toPersianDigits(parent.count)
                    color: "white"
                    font.pixelSize: 10
                    font.bold: true
                    font.family: Theme.fontFamily
                }
            }

            Item {
                visible: entry.compact
                Layout.fillWidth: true
            }
        }

        HoverHandler {
            id: hover
        }

        MouseArea {
            id: pointer
            objectName: "entryPointer"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            ToolTip.visible: entry.compact && entry.hovered
            ToolTip.delay: 350
            ToolTip.text: entry.label
            onClicked: entry.activated(entry.kind, entry.page, entry.shopSection)
        }
    }
}
