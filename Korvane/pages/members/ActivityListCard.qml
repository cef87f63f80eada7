import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One of the two activity lists of the members page: the ten most active writers, or the ten
// highest in XP (xpMode). The rows are a snapshot filled by the window's loaders.
Card {
    id: card

    required property MembersPageState page
    required property MemberLoaders members
    property string caption: ""
    property ListModel listModel: null
    property bool xpMode: false
    readonly property bool loading: xpMode ? members.xpLeaderboardLoading : members.topMembersLoading

    iconName: "emoji_trophy"

    function positionFill(position) {
        return position === 1 ? Theme.warningLight : position === 2 ? Theme.surfaceMuted
             : position === 3 ? Theme.primarySoft : Theme.surface
    }
    function positionBorder(position) {
        return position === 1 ? Theme.warning : position === 2 ? Theme.textMuted
             : position === 3 ? Theme.rankBronze : Theme.border
    }
    // The value colour of a position, kept readable on the row's fill.
    function positionValueColor(position) {
        return position === 1 ? Theme.warningText : position === 2 ? Theme.textSecondary
             : position === 3 ? Theme.textColor : Theme.primaryText
    }
    function positionBarColor(position) {
        return position === 1 ? Theme.warning : position === 2 ? Theme.textSecondary
             : position === 3 ? Theme.rankBronze : Theme.primary
    }
    function roleFill(role, name) {
        switch (String(role)) {
        case "owner": return Theme.avatarOwner
        case "admin": return Theme.avatarAdmin
        case "muted": return Theme.avatarMuted
        case "banned": return Theme.avatarBanned
        case "exempt": return Theme.avatarExempt
        default: return Theme.avatarColorForName(name)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: card.caption
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            elide: Text.ElideRight
        }

        AppButton {
            objectName: "activityLoadButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 110
            text: card.loading ? "در حال بارگذاری..." : "بارگذاری"
            busy: card.loading
            iconName: "action_refresh"
            fallbackText: "↻"
            enabled: !card.loading && card.page.chatIdUsable
            onClicked: card.xpMode ? card.members.loadXpLeaderboard() : card.members.loadTopMembers()
        }
    }

    ListView {
        id: list
        objectName: "activityList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(count * 74 + 10, card.xpMode ? 600 : 500)
        visible: count > 0
        clip: true
        spacing: 6
        model: card.listModel
        interactive: contentHeight > height

        delegate: Rectangle {
            id: row
            required property int index
            required property string user_id
            required property string display_name
            required property string username
            required property string avatar_url
            required property string role
            readonly property int position: index + 1
            readonly property var values: card.listModel.get(index)
            width: ListView.view.width
            height: 68
            radius: Theme.radiusMd
            color: card.positionFill(position)
            border.width: position <= 3 ? 2 : 1
            border.color: card.positionBorder(position)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingSm
                anchors.rightMargin: Theme.spacingSm
                spacing: Theme.spacingSm

                Item {
                    Layout.preferredWidth: 32
                    Layout.fillHeight: true

                    AppIcon {
                        anchors.centerIn: parent
                        visible: row.position <= 3
                        iconName: row.position === 1 ? "rank_gold" : row.position === 2 ? "rank_silver" : "rank_bronze"
                        iconSize: 22
                        preserveColors: true
                    }

                    Label {
                        anchors.centerIn: parent
                        visible: row.position > 3
                        text: card.page.digits(row.position)
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        font.bold: true
                    }
                }

                Rectangle {
                    visible: !card.xpMode
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    color: card.roleFill(row.role, row.display_name)
                    clip: true

                    Label {
                        anchors.centerIn: parent
                        visible: avatarImage.status !== Image.Ready
                        text: row.display_name !== "" ? row.display_name.charAt(0).toUpperCase() : "?"
                        color: Theme.textOnAvatar
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        font.bold: true
                    }

                    Image {
                        id: avatarImage
                        anchors.fill: parent
                        visible: row.avatar_url !== "" && status === Image.Ready
                        source: card.xpMode ? "" : row.avatar_url
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: true
                    }
                }

                Rectangle {
                    visible: card.xpMode
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 50
                    radius: 25
                    color: MembersView.levelDiscColor(row.values ? row.values.level : 1)
                    border.width: 2
                    border.color: Theme.textOnAvatar

                    Column {
                        anchors.centerIn: parent

                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: String(row.values ? row.values.level : 1)
                            color: Theme.textOnAvatar
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            font.bold: true
                        }

                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "LV"
                            color: Theme.textOnAvatar
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Label {
                        Layout.fillWidth: true
                        text: (row.display_name !== "" ? row.display_name : "?")
                              + (row.username !== "" ? "  @" + row.username : "")
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        font.bold: true
                        elide: Text.ElideRight
                    }

                    Rectangle {
                        id: barTrack
                        visible: !card.xpMode
                        Layout.fillWidth: true
                        Layout.preferredHeight: 6
                        radius: 3
                        color: Theme.border

                        Rectangle {
                            objectName: "activityBar"
                            anchors.right: parent.right
                            height: parent.height
                            radius: 3
                            color: card.positionBarColor(row.position)
                            width: {
                                if (card.xpMode || !row.values)
                                    return 0
                                const first = card.listModel.count > 0 ? Number(card.listModel.get(0).message_count) : 1
                                return Math.max(4, barTrack.width * Number(row.values.message_count) / Math.max(1, first))
                            }
                            Behavior on width { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
                        }
                    }

                    Label {
                        visible: card.xpMode
                        text: " " + card.page.digits(row.values ? row.values.xp : 0) + " XP"
                        color: card.positionValueColor(row.position)
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                    }
                }

                Column {
                    visible: !card.xpMode
                    Layout.preferredWidth: 60

                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: card.page.digits(row.values ? row.values.message_count : 0)
                        color: card.positionValueColor(row.position)
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontLg
                        font.bold: true
                    }

                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "پیام"
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                }
            }
        }
    }

    RowLayout {
        visible: card.loading
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        BusyIndicator {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            running: card.loading
        }

        Label {
            text: card.xpMode ? "در حال آماده\u200cسازی جدول امتیازات..." : "در حال آماده\u200cسازی فهرست اعضای فعال..."
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }
    }

    EmptyState {
        objectName: "activityEmpty"
        visible: list.count === 0 && !card.loading
        Layout.fillWidth: true
        Layout.preferredHeight: 100
        iconName: card.xpMode ? "tab_advanced" : "tab_members"
        fallbackText: card.xpMode ? "⭐" : ""
        title: "لیست خالی است"
        subtitle: "برای مشاهده، روی «بارگذاری» بزنید"
    }
}
