// The members page loads a group's member list, its two activity lists and the membership dashboard
// through the window's staged loads (`MemberLoaders`: 70, 100, 130 and 160 ms timers, the newest
// request wins), shows the member-sync progress with its retry, searches with nine quick filters
// and acts on single members. Warn, mute, unmute, ban, unban and title go to the group the list was
// loaded for and are disabled while the group field names another one, so a row never acts in a
// group it was not read from. The dashboard shows 14, 30 or 90 days; its figures keep the group
// they were loaded for. `MembershipHistoryDialog` lists one member's changes, `TitleDialog` sets a
// title. The grouped member history (`Korvane/dialogs/grouped/`, rules in
// `Korvane/utils/PresetUndo.js`) chooses members and event classes for one CSV, keeps selection
// presets (at most 5000) with file import and export, and records every preset import for undo (ten
// records, at most 20,000 entries, an automatic backup before each change that removes or replaces
// history; ten backups). Scheduled undo-history reports are written by
// `generateScheduledPresetUndoHistoryReport`, which the window's clock calls. The page's file and
// folder pickers are in the members dialog set (`Korvane/dialogs/MemberDialogSet.qml`), made when
// the page is first shown: the members CSV picker reads the list again when the operator accepts,
// the membership report's writes the rows the page read, once. Not done here: a colour token for
// dark text on the bright role badges (owner, admin) is missing, so their text follows the theme's
// text colour; preset names are compared after lower-casing, not full case folding (a pair that
// only folding merges stays two presets and its file export is refused by the exporter).

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The members page: the group field with its loads, sync and exports, the sync progress, the
// membership dashboard, the search with its quick filters, the two activity lists and the
// member list. It keeps no data of its own: the list is the bot session's member model and
// every load state lives in its MemberLoaders; what its parts share is `MembersPageState`.
MembersPageState {
    id: page

    objectName: "membersPage"
    chatIdText: membersChatIdField.text

    Card {
        id: controlsCard
        objectName: "membersControlsCard"
        contentSpacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd

            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: 14
                color: Theme.pageHeaderTile

                AppIcon {
                    anchors.centerIn: parent
                    iconName: "tab_members"
                    iconSize: 24
                    iconColor: Theme.textOnPrimary
                    whiteIcon: true
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    text: "مدیریت اعضای گروه"
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 19
                    font.bold: true
                }

                Label {
                    Layout.fillWidth: true
                    text: "جستجو، بررسی فعالیت و مدیریت دسترسی اعضا"
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    elide: Text.ElideRight
                }
            }

            Rectangle {
                Layout.preferredHeight: 30
                Layout.preferredWidth: badgeRow.implicitWidth + 24
                radius: Theme.radiusPill
                color: Theme.successLight

                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 6

                    Rectangle {
                        width: 8
                        height: 8
                        radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.success
                    }

                    Label {
                        text: "پنل اعضا"
                        color: Theme.successText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        Label {
            text: "شناسه گروه"
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
        }

        AppTextField {
            id: membersChatIdField
            objectName: "membersChatIdField"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            placeholderText: "شناسه گروه را وارد کنید (\u2066g0...\u2069)"
            horizontalAlignment: TextInput.AlignLeft
            Component.onCompleted: text = SelectedGroup.membersFieldText
            onTextChanged: SelectedGroup.membersFieldText = text
            // Enter loads the typed group's members, as the load button does (refused when it would be).
            Keys.onReturnPressed: event => KeyPress.pressButton(loadMembersButton, event)
            Keys.onEnterPressed: event => KeyPress.pressButton(loadMembersButton, event)

            Connections {
                target: SelectedGroup
                function onMembersFieldTextChanged() {
                    if (membersChatIdField.text !== SelectedGroup.membersFieldText)
                        membersChatIdField.text = SelectedGroup.membersFieldText
                }
            }
        }

        // A row that wraps: each button keeps its whole label, a narrow window takes two rows.
        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                id: loadMembersButton
                objectName: "loadMembersButton"
                width: Math.max(190, implicitWidth)
                text: page.members.membersLoading ? "در حال بارگذاری اعضا..." : "بارگذاری اعضا"
                busy: page.members.membersLoading
                iconName: "action_refresh"
                enabled: !page.members.membersLoading && page.chatIdUsable
                onClicked: page.members.loadMembersList()
            }

            AppButton {
                objectName: "syncMembersButton"
                width: Math.max(170, implicitWidth)
                text: "همگام\u200cسازی اطلاعات"
                iconName: "action_refresh"
                btnColor: Theme.surface
                enabled: page.chatIdUsable
                onClicked: page.syncMembers()
            }

            AppButton {
                objectName: "useExtractedChatIdButton"
                width: Math.max(160, implicitWidth)
                text: "دریافت از chat_id"
                iconName: "action_copy"
                btnColor: Theme.surface
                enabled: Validation.isGroupManagementChatId(SelectedGroup.extractedChatId)
                onClicked: {
                    membersChatIdField.text = SelectedGroup.extractedChatId
                    page.members.loadMembersList()
                }
            }

            AppButton {
                objectName: "membershipReportButton"
                width: Math.max(190, implicitWidth)
                text: "گزارش تاریخچه عضویت"
                iconName: "action_export"
                btnColor: Theme.surface
                enabled: page.chatIdUsable
                onClicked: page.exportMembershipReport()
            }

            AppButton {
                objectName: "membersCsvButton"
                width: Math.max(130, implicitWidth)
                text: "خروجی CSV"
                iconName: "action_export"
                btnColor: Theme.successAction
                enabled: page.chatIdUsable
                onClicked: page.exportMembersCsv()
            }
        }

        MemberSyncPanel {
            objectName: "memberSyncPanel"
            page: page
            members: page.members
            Layout.fillWidth: true
            visible: page.members.memberSyncTotal > 0 && page.members.memberSyncChatId === page.chatId
        }

        MembershipDashboard {
            objectName: "membershipDashboard"
            page: page
            members: page.members
            dialogs: page.dialogs
            Layout.fillWidth: true
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: noticeText.implicitHeight + 2 * Theme.spacingSm
            radius: Theme.radiusMd
            color: Theme.primaryLight

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingSm
                spacing: Theme.spacingSm

                Label {
                    Layout.alignment: Qt.AlignTop
                    text: "ⓘ"
                    color: Theme.primaryText
                    font.pixelSize: Theme.fontMd
                    font.bold: true
                }

                Label {
                    id: noticeText
                    Layout.fillWidth: true
                    text: "نکته: فقط کاربرانی که پیام داده\u200cاند یا نقشی دریافت کرده\u200cاند نمایش داده می\u200cشوند. در حال حاضر API روبیکا امکان دریافت فهرست کامل اعضای گروه را ارائه نمی\u200cدهد."
                    wrapMode: Text.Wrap
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppTextField {
                id: memberSearchField
                objectName: "memberSearchField"
                Layout.fillWidth: true
                Layout.preferredHeight: 42
                placeholderText: "جستجو بر اساس نام، نام کاربری یا شناسه..."
                onTextChanged: BotSession.memberModel.searchText = text

                // A load starts with no search.
                Connections {
                    target: BotSession.memberModel
                    function onSearchTextChanged() {
                        if (memberSearchField.text !== BotSession.memberModel.searchText)
                            memberSearchField.text = BotSession.memberModel.searchText
                    }
                }
            }

            Rectangle {
                Layout.preferredHeight: 42
                Layout.preferredWidth: countRow.implicitWidth + 24
                radius: Theme.radiusMd
                color: Theme.primaryLight

                Row {
                    id: countRow
                    anchors.centerIn: parent
                    spacing: 6

                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "tab_members"
                        iconSize: 16
                        iconColor: Theme.primary
                    }

                    Label {
                        objectName: "memberCountLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.digits(BotSession.memberModel.count) + " عضو"
                        color: Theme.primaryText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                    }
                }
            }
        }

        Flow {
            objectName: "quickFilters"
            Layout.fillWidth: true
            spacing: Theme.spacingXs

            Repeater {
                model: MembersView.quickFilters

                delegate: Button {
                    id: chip
                    required property var modelData
                    readonly property bool active: memberSearchField.text === modelData.query
                    objectName: "quickFilter_" + modelData.query
                    height: 34
                    leftPadding: 12
                    rightPadding: 12
                    hoverEnabled: true
                    onClicked: memberSearchField.text = modelData.query

                    FocusRing { controlRadius: Theme.radiusPill }

                    background: Rectangle {
                        radius: Theme.radiusPill
                        color: chip.active ? Theme.primary : Theme.surface
                        border.width: 1
                        border.color: chip.active ? Theme.primary : Theme.border
                    }

                    contentItem: Row {
                        spacing: 6

                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: chip.modelData.icon
                            iconSize: 14
                            iconColor: chip.active ? Theme.textOnPrimary : Theme.textSecondary
                            whiteIcon: chip.active
                        }

                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: MembersView.memberQuickFilterLabel(chip.modelData.query)
                            color: chip.active ? Theme.textOnPrimary : Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            font.bold: chip.active
                        }
                    }
                }
            }
        }
    }

    ActivityListCard {
        objectName: "topMembersCard"
        page: page
        members: page.members
        title: "برترین اعضای گروه"
        caption: "۱۰ نفر برتر از نظر تعداد پیام ارسالی"
        listModel: page.members.topMembersModel
        xpMode: false
    }

    ActivityListCard {
        objectName: "xpLeaderboardCard"
        page: page
        members: page.members
        title: "⭐ جدول امتیازات"
        caption: "۱۰ نفر برتر از نظر XP و Level"
        listModel: page.members.xpLeaderboardModel
        xpMode: true
    }

    MemberListCard {
        objectName: "memberListCard"
        page: page
        members: page.members
        dialogs: page.dialogs
        confirm: page.confirm
    }
}
