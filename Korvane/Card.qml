import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A titled section panel of a page.
Pane {
    id: card

    property string title: ""
    property string subtitle: ""
    property int contentSpacing: Theme.spacingMd
    property color accentColor: Theme.primary
    property bool compactHeader: false
    property string iconName: ""
    property string iconFallbackText: ""
    property int iconSize: 20
    default property alias content: bodyColumn.data

    readonly property bool _hasHeader: title !== "" || subtitle !== ""

    padding: Theme.cardPadding
    Layout.fillWidth: true

    background: Rectangle {
        objectName: "cardPanel"
        color: Theme.card
        radius: Theme.radiusLg
        border.width: 1
        border.color: Theme.border

        Rectangle {
            objectName: "cardStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 3
            radius: 2
            color: card.accentColor
            opacity: 0.78
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: Theme.radiusLg - 1
            color: "transparent"
            border.width: 1
            border.color: Theme.shadowSoft
            opacity: Theme.darkMode ? 0.28 : 0.5
        }
    }

    contentItem: ColumnLayout {
        spacing: card.contentSpacing

        RowLayout {
            objectName: "cardHeader"
            visible: card._hasHeader
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Rectangle {
                objectName: "cardBadge"
                readonly property bool withIcon: card.iconName !== ""
                Layout.preferredWidth: withIcon ? (card.compactHeader ? 30 : 34) : 5
                Layout.preferredHeight: withIcon ? (card.compactHeader ? 30 : 34) : (card.compactHeader ? 20 : 24)
                Layout.alignment: Qt.AlignVCenter
                radius: withIcon ? 10 : 3
                color: withIcon ? Theme.surfaceMuted : card.accentColor
                border.width: withIcon ? 1 : 0
                border.color: withIcon ? card.accentColor : "transparent"

                AppIcon {
                    objectName: "cardIcon"
                    anchors.centerIn: parent
                    visible: card.iconName !== ""
                    iconName: card.iconName
                    fallbackText: card.iconFallbackText
                    iconColor: card.accentColor
                    fallbackColor: card.accentColor
                    iconSize: card.iconSize
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1

                Label {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: card.title
                    font.bold: true
                    font.pixelSize: card.compactHeader ? Theme.fontMd : Theme.fontLg
                    font.family: Theme.fontFamily
                    color: Theme.textColor
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                }

                Label {
                    objectName: "cardSubtitle"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: card.subtitle
                    font.pixelSize: Theme.fontSm
                    font.family: Theme.fontFamily
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                }
            }
        }

        Rectangle {
            objectName: "cardDivider"
            visible: card._hasHeader
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
            opacity: 0.85
        }

        ColumnLayout {
            id: bodyColumn
            objectName: "cardBody"
            Layout.fillWidth: true
            spacing: card.contentSpacing
        }
    }
}
