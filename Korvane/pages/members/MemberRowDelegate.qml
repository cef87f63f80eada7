import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One member of the member list: selection, avatar, names, badges, sync state and actions.
Rectangle {
    id: row

    // What the member list card works with: the page's state, the window's member loaders, the
    // page's dialogs (null until made), the window's confirmation, and whether a sync runs.
    required property MembersPageState page
    required property MemberLoaders members
    required property MemberDialogSet dialogs
    required property ConfirmDialog confirm
    property bool syncing: false

    required property int index
    required property string user_id
    required property string display_name
    required property string username
    required property string title
    required property int warn_count
    required property string role
    required property string rubika_status
    required property string avatar_url
    required property int xp
    required property int level
    required property var last_synced_at
    required property bool sync_stale

    readonly property bool selected: members.selectedMemberIds.indexOf(user_id) >= 0
    readonly property bool inactive: MembersView.isInactiveMember(rubika_status)
    readonly property bool moderationUsable: page.moderationUsable
    readonly property string levelColor: MembersView.levelBadgeColor(level)

    objectName: "memberRow_" + user_id
    implicitHeight: rowColumn.implicitHeight + 20
    radius: 16
    color: selected ? Theme.primarySoft : hover.hovered ? Theme.surfaceRaised : Theme.card
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.primary : hover.hovered ? Theme.primaryLight : Theme.border
    Behavior on color { ColorAnimation { duration: 120 } }
    Behavior on border.color { ColorAnimation { duration: 120 } }

    HoverHandler { id: hover }

    function roleFill() {
        switch (role) {
        case "owner": return Theme.avatarOwner
        case "admin": return Theme.avatarAdmin
        case "muted": return Theme.avatarMuted
        case "banned": return Theme.avatarBanned
        case "exempt": return Theme.avatarExempt
        default: return Theme.primaryLight
        }
    }
    function avatarFill() {
        switch (role) {
        case "owner": case "admin": case "muted": case "banned": case "exempt": return roleFill()
        default: return Theme.avatarColorForName(display_name)
        }
    }
    function roleTextColor() {
        return role === "owner" || role === "admin" ? Theme.textColor : Theme.primaryText
    }
    function copyId(shortToast) {
        if (Clipboard.setText(String(user_id)))
            Toasts.success(shortToast ? " شناسه کپی شد: " + user_id.substring(0, 12) + "..." : " شناسه کپی شد")
        else
            Toasts.error("کپی ناموفق بود")
    }
    // Moderation goes to the group the list was read from.
    function groupId() {
        return page.loadedChatId
    }
    // The ban waits for the operator's yes, on the group, member and handler of the click. A
    // function, not the button's handler block: on Qt 6.4 a closure over a block's constants makes
    // a block context that a garbage collection can meet half made.
    function askBan() {
        const chatId = groupId()
        const userId = user_id
        const name = display_name
        const handler = BotSession.handler
        row.confirm.ask("آیا از بن «" + PersianText.isolate(name) + "» مطمئن هستید؟", "بن کن", Theme.danger,
                         function() { handler.banUserById(chatId, userId, name) })
    }

    ColumnLayout {
        id: rowColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppCheckBox {
                objectName: "memberCheck"
                checked: row.selected
                enabled: !row.syncing
                onToggled: row.members.toggleMemberSelection(row.user_id, checked)
            }

            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Layout.alignment: Qt.AlignTop
                radius: 24
                color: row.avatarFill()
                clip: true

                Label {
                    anchors.centerIn: parent
                    visible: avatar.status !== Image.Ready
                    text: row.display_name !== "" ? row.display_name.charAt(0).toUpperCase() : "?"
                    color: Theme.textOnAvatar
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.bold: true
                }

                Image {
                    id: avatar
                    anchors.fill: parent
                    visible: row.avatar_url !== "" && status === Image.Ready
                    source: row.avatar_url
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                // Aligned to the row's start whatever the script of the name, beside the avatar.
                Label {
                    objectName: "memberName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: row.display_name + (row.title !== "" ? "  ·  " + row.title : "")
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontMd
                    font.bold: true
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "memberUsername"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: row.username !== "" ? "@" + row.username : "نام کاربری ثبت نشده"
                    color: row.username !== "" ? Theme.primaryText : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    elide: Text.ElideRight
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: 6

                    Badge {
                        objectName: "roleBadge"
                        text: MembersView.roleCaption(row.role)
                        fill: row.roleFill()
                        ink: row.roleTextColor()
                    }

                    Badge {
                        objectName: "statusBadge"
                        text: MembersView.membershipCaption(row.rubika_status)
                        fill: row.inactive ? Theme.dangerLight
                            : MembersView.isKnownActiveMember(row.rubika_status) ? Theme.successLight : Theme.surface
                        ink: row.inactive ? Theme.dangerText
                           : MembersView.isKnownActiveMember(row.rubika_status) ? Theme.successText : Theme.textMuted
                    }

                    Badge {
                        visible: row.levelColor !== ""
                        text: "Lv. " + row.level
                        fill: row.levelColor !== "" ? row.levelColor : Theme.surface
                        ink: Theme.textOnAvatar
                    }

                    Label {
                        text: row.page.digits(row.xp) + " XP"
                        color: Theme.primaryText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        font.bold: true
                    }

                    Label {
                        visible: row.warn_count > 0
                        text: row.page.digits(row.warn_count) + " اخطار"
                        color: Theme.warningText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        font.bold: true
                    }
                }

                Label {
                    objectName: "syncLine"
                    Layout.fillWidth: true
                    text: (row.sync_stale ? " نیازمند Sync  " : "") + "آخرین همگام\u200cسازی: "
                          + (Number(row.last_synced_at) > 0 ? row.page.digits(MembersView.localDateTime(row.last_synced_at)) : "ثبت نشده")
                    color: row.sync_stale ? Theme.warningText : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    font.bold: row.sync_stale
                    elide: Text.ElideRight
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
            opacity: 0.75
        }

        Flow {
            id: actionLine
            Layout.fillWidth: true
            spacing: 6

            Label {
                objectName: "memberIdText"
                width: Math.max(92, Math.min(320, actionLine.width - 210))
                height: 30
                verticalAlignment: Text.AlignVCenter
                text: row.user_id
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                elide: Text.ElideMiddle

                TapHandler { onTapped: row.copyId(false) }
            }

            IconButton {
                objectName: "copyButton"
                btnSize: 28
                iconSize: 14
                iconName: "action_copy"
                iconColor: Theme.primary
                baseColor: Theme.primaryLight
                hoverColor: Theme.primaryHover
                tooltip: "کپی شناسه"
                onClicked: row.copyId(true)
            }

            IconButton {
                objectName: "historyButton"
                btnSize: 30
                iconSize: 16
                iconName: "action_history"
                fallbackText: "◷"
                iconColor: Theme.primary
                baseColor: Theme.primaryLight
                tooltip: "تاریخچه عضویت"
                onClicked: row.dialogs.membershipHistory.loadHistory(row.page.chatId, row.user_id, row.display_name)
            }

            IconButton {
                objectName: "warnButton"
                btnSize: 30
                iconSize: 16
                iconName: "action_warn"
                iconColor: Theme.warningText
                baseColor: Theme.warningLight
                tooltip: "اخطار"
                enabled: row.moderationUsable && !row.inactive
                onClicked: {
                    BotSession.handler.warnUserById(row.groupId(), row.user_id)
                    BotSession.memberModel.refreshUser(row.user_id)
                }
            }

            IconButton {
                objectName: "muteButton"
                visible: row.role !== "muted"
                btnSize: 30
                iconSize: 16
                iconName: "action_mute"
                iconColor: Theme.warningText
                baseColor: Theme.muteLight
                tooltip: "سکوت"
                enabled: row.moderationUsable && !row.inactive
                onClicked: {
                    BotSession.handler.muteUserById(row.groupId(), row.user_id)
                    BotSession.memberModel.refreshUser(row.user_id)
                }
            }

            IconButton {
                objectName: "unmuteButton"
                visible: row.role === "muted"
                btnSize: 30
                iconSize: 16
                iconName: "action_unmute"
                iconColor: Theme.successText
                baseColor: Theme.successLight
                tooltip: "حذف سکوت"
                enabled: row.moderationUsable
                onClicked: {
                    BotSession.handler.unmuteUserById(row.groupId(), row.user_id)
                    BotSession.memberModel.refreshUser(row.user_id)
                }
            }

            IconButton {
                objectName: "banButton"
                visible: row.role !== "banned"
                btnSize: 30
                iconSize: 16
                iconName: "action_ban"
                iconColor: Theme.dangerText
                baseColor: Theme.dangerLight
                tooltip: "بن"
                enabled: row.moderationUsable && !row.inactive
                onClicked: row.askBan()
            }

            IconButton {
                objectName: "unbanButton"
                visible: row.role === "banned"
                btnSize: 30
                iconSize: 16
                iconName: "action_unban"
                iconColor: Theme.successText
                baseColor: Theme.successLight
                tooltip: "آنبن"
                enabled: row.moderationUsable
                onClicked: BotSession.handler.unbanUserById(row.groupId(), row.user_id, row.display_name)
            }

            IconButton {
                objectName: "titleButton"
                btnSize: 30
                iconSize: 16
                iconName: "action_title"
                iconColor: Theme.primary
                baseColor: Theme.primaryLight
                tooltip: "تنظیم لقب"
                enabled: row.moderationUsable && !row.inactive
                onClicked: {
                    const dialog = row.dialogs.title
                    dialog.targetUserId = row.user_id
                    dialog.targetName = row.display_name
                    dialog.open()
                }
            }
        }
    }

    component Badge: Rectangle {
        property alias text: badgeLabel.text
        property color fill: Theme.surface
        property color ink: Theme.textColor
        height: 22
        width: badgeLabel.implicitWidth + 14
        radius: 11
        color: fill

        Label {
            id: badgeLabel
            anchors.centerIn: parent
            color: parent.ink
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            font.bold: true
        }
    }
}
