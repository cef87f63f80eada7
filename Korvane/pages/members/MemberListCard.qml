import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The member list of the members page: the selection bar and the rows of the window's member
// model, each with its moderation actions.
Card {
    id: listCard

    required property MembersPageState page
    required property MemberLoaders members
    // The page's dialogs (null until made) and the window's confirmation, for the rows.
    required property MemberDialogSet dialogs
    required property ConfirmDialog confirm
    readonly property MemberListModel model: BotSession.memberModel
    readonly property int selectedCount: members.selectedMemberIds.length
    readonly property bool syncing: members.memberSyncActive
    readonly property int filteredCount: model ? model.count : 0
    readonly property int staleCount: model ? model.staleMemberCount : 0

    title: "فهرست اعضا و عملیات مدیریتی"
    iconName: "tab_members"

    Flow {
        objectName: "selectionBar"
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Rectangle {
            height: 38
            width: chipLabel.implicitWidth + 24
            radius: Theme.radiusMd
            color: Theme.warningLight
            border.width: 1
            border.color: Qt.darker(Theme.warningLight, 1.08)

            Label {
                id: chipLabel
                objectName: "selectionChip"
                anchors.centerIn: parent
                text: "قدیمی\u200cتر از ۲۴ ساعت: " + listCard.page.digits(listCard.staleCount) + "  |  انتخاب\u200cشده: " + listCard.selectedCount
                color: Theme.warningText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                font.bold: true
            }
        }

        AppButton {
            objectName: "selectStaleButton"
            width: Math.max(170, implicitWidth)
            text: "انتخاب اعضای قدیمی"
            iconName: "action_select_all"
            btnColor: Theme.warningAction
            enabled: listCard.staleCount > 0 && !listCard.syncing
            onClicked: listCard.members.selectStaleMembers()
        }

        AppButton {
            objectName: "selectFilteredButton"
            width: Math.max(170, implicitWidth)
            text: "انتخاب نتایج فیلتر"
            iconName: "action_select_all"
            btnColor: Theme.primary
            enabled: listCard.filteredCount > 0 && !listCard.syncing
            onClicked: listCard.members.selectFilteredMembers()
        }

        AppButton {
            objectName: "invertFilteredButton"
            width: Math.max(190, implicitWidth)
            text: "معکوس\u200cکردن انتخاب فیلتر"
            iconName: "action_refresh"
            fallbackText: "⇄"
            btnColor: Theme.primaryHover
            enabled: listCard.filteredCount > 0 && !listCard.syncing
            onClicked: listCard.members.invertFilteredMemberSelection()
        }

        AppButton {
            objectName: "clearSelectionButton"
            width: Math.max(150, implicitWidth)
            text: "پاک\u200cکردن انتخاب"
            iconName: "action_close"
            fallbackText: "×"
            btnColor: Theme.surface
            enabled: listCard.selectedCount > 0
            onClicked: listCard.members.clearMemberSelection()
        }

        AppButton {
            objectName: "syncSelectedButton"
            width: Math.max(190, implicitWidth)
            text: "همگام\u200cسازی انتخاب\u200cشده"
            iconName: "action_refresh"
            fallbackText: "↻"
            btnColor: Theme.primary
            enabled: listCard.selectedCount > 0 && !listCard.syncing && listCard.page.chatIdUsable
            onClicked: BotSession.handler.syncSelectedMembers(listCard.page.chatId, listCard.members.selectedMemberIds)
        }
    }

    Label {
        objectName: "selectionCaption"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "نتایج فیلترشده: " + listCard.page.digits(listCard.filteredCount) + "  |  انتخاب کل: " + listCard.selectedCount
              + "  |  انتخاب همه/معکوس فقط روی نتایج فیلتر فعلی اعمال می\u200cشود."
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 560

        ListView {
            id: memberList
            objectName: "memberList"
            anchors.fill: parent
            clip: true
            spacing: Theme.spacingXs
            model: listCard.model
            reuseItems: true

            delegate: MemberRowDelegate {
                page: listCard.page
                members: listCard.members
                dialogs: listCard.dialogs
                confirm: listCard.confirm
                syncing: listCard.syncing
                width: ListView.view.width
            }
        }

        EmptyState {
            objectName: "memberListEmpty"
            anchors.centerIn: parent
            width: parent.width
            visible: listCard.filteredCount === 0 && !listCard.members.membersLoading
            iconName: "tab_members"
            title: "لیست خالی است"
            subtitle: "روی «بارگذاری» بزنید تا اعضای گروه نمایش داده شوند"
        }

        Rectangle {
            objectName: "memberListLoading"
            anchors.fill: parent
            visible: listCard.members.membersLoading
            color: Theme.tint(Theme.background, 0.94)
            radius: Theme.radiusMd

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
            }

            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 300)
                height: 92
                color: Theme.card
                border.width: 1
                border.color: Theme.border
                radius: Theme.radiusLg

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingMd
                    spacing: Theme.spacingMd

                    BusyIndicator {
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        running: parent.visible
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Label {
                            text: "در حال بارگذاری اعضا"
                            color: Theme.textColor
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            font.bold: true
                        }

                        Label {
                            Layout.fillWidth: true
                            text: "فهرست و اطلاعات اعضای گروه در حال دریافت است."
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                        }
                    }
                }
            }
        }
    }
}
