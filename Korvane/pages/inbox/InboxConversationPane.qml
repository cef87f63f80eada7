import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

import "/Korvane/utils/InboxRows.js" as InboxRows

// The conversation column of the inbox: heading with reload, search field, the nine filters,
// the list of conversations with its paging footer, and the empty and loading states.
Rectangle {
    id: pane

    required property InboxEventState page
    // The account's chats, which the heading's button opens.
    required property AccountChats accountChats

    objectName: "conversationPane"
    radius: Theme.radiusMd
    color: Theme.surface
    border.color: Theme.border

    readonly property var typeFilters: [
        { icon: "emoji_message", tip: "همه گفتگوها", value: "all" },
        { icon: "auth_user", tip: "گفتگوهای شخصی", value: "personal" },
        { icon: "emoji_group", tip: "گروه‌ها", value: "groups" },
        { icon: "action_channel", tip: "کانال‌ها", value: "channels" }
    ]
    readonly property var stateFilters: [
        { icon: "action_read", tip: "خوانده‌نشده", value: "unread" },
        { icon: "action_pin", tip: "سنجاق‌شده", value: "pinned" },
        { icon: "action_archive", tip: "بایگانی‌شده", value: "archived" },
        { icon: "action_mute", tip: "بی‌صداشده", value: "muted" },
        { icon: "action_edit", tip: "پیش‌نویس‌ها", value: "drafts" }
    ]
    readonly property bool anyLoading: page.accountSwitchLoading || page.inboxInitialLoading || page.profileHydrationLoading

    // A caption and its filter buttons, placed by anchors and fixed steps rather than by a row
    // layout: the page is made hidden, and a row layout filled then was never arranged once the
    // page was shown (every button drawn at the same spot). Placed as the window reads it, right
    // to left: the first filter nearest the caption.
    component FilterRow: Item {
        id: filterRow
        property string caption: ""
        property var filters: []
        readonly property int step: 34 + 5
        Layout.fillWidth: true
        implicitHeight: 34
        implicitWidth: buttons.width + 5 + captionLabel.implicitWidth
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        Item {
            id: buttons
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, filterRow.filters.length * filterRow.step - 5)
            height: 34
            Repeater {
                model: filterRow.filters
                delegate: IconButton {
                    required property var modelData
                    required property int index
                    objectName: "chatFilter_" + modelData.value
                    x: (filterRow.filters.length - 1 - index) * filterRow.step
                    btnSize: 34
                    iconSize: 17
                    iconName: modelData.icon
                    tooltip: modelData.tip
                    readonly property bool active: pane.page.chatFilter === modelData.value
                    baseColor: active ? Theme.primarySoft : Theme.buttonNeutral
                    iconColor: active ? Theme.primary : Theme.textSecondary
                    onClicked: pane.page.chatFilter = modelData.value
                }
            }
        }
        Label {
            id: captionLabel
            anchors.left: buttons.right
            anchors.leftMargin: 5
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: filterRow.caption
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideLeft
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingSm
        spacing: Theme.spacingSm

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Label {
                text: "مکالمات"
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
                horizontalAlignment: Text.AlignRight
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "accountChatsButton"
                text: "گفتگوهای حساب"
                iconName: "emoji_group"
                enabled: pane.page.inboxConnected
                onClicked: pane.accountChats.openAccountChats()
            }
            AppButton {
                objectName: "conversationReloadButton"
                iconName: "action_refresh"
                onClicked: pane.page.refreshInbox()
            }
        }

        AppTextField {
            objectName: "chatSearchField"
            Layout.fillWidth: true
            horizontalAlignment: TextInput.AlignRight
            placeholderText: "جستجوی گفتگوها..."
            text: pane.page.chatSearchText
            onTextEdited: pane.page.chatSearchText = text
        }

        Item {
            objectName: "chatFilterBlock"
            Layout.fillWidth: true
            implicitWidth: Math.max(typeRow.implicitWidth, stateRow.implicitWidth)
            implicitHeight: typeRow.implicitHeight + 5 + stateRow.implicitHeight
            FilterRow {
                id: typeRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                caption: "نوع گفتگو"
                filters: pane.typeFilters
            }
            FilterRow {
                id: stateRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: typeRow.bottom
                anchors.topMargin: 5
                caption: "وضعیت"
                filters: pane.stateFilters
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ListView {
                id: conversationList
                objectName: "conversationList"
                anchors.fill: parent
                clip: true
                spacing: 4
                model: pane.page.conversationListModel
                onAtYEndChanged: if (atYEnd && count > 0) pane.page.loadMoreConversations()

                delegate: Rectangle {
                    id: entry
                    required property var row
                    required property int index
                    readonly property string chatId: InboxRows.text(row.chat_id)
                    readonly property var preview: InboxRows.previewLine(row)
                    // The chosen row is filled with the accent colour: its texts are light on it.
                    readonly property bool chosen: pane.page.selectedChatId === chatId
                    objectName: "conversationRow_" + chatId
                    width: conversationList.width
                    height: 68
                    radius: Theme.radiusSm
                    clip: true
                    color: pane.page.selectedChatId === chatId ? Theme.sidebarActive : Theme.card
                    border.color: pane.page.selectedChatId === chatId ? Theme.primary : Theme.border

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 8
                        clip: true
                        PersonalAvatar {
                            Layout.preferredWidth: 46
                            Layout.preferredHeight: 46
                            Layout.alignment: Qt.AlignVCenter
                            source: pane.page.chatAvatar(entry.chatId, entry.row.avatar_thumbnail)
                            title: InboxRows.text(entry.row.title) !== "" ? InboxRows.text(entry.row.title) : "گ"
                            loading: pane.page.avatarPending[entry.chatId] === true
                        }
                        Column {
                            Layout.preferredWidth: Math.max(0, entry.width - 58)
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2
                            clip: true
                            Label {
                                objectName: "conversationTitle"
                                width: parent.width
                                height: 20
                                text: InboxRows.titleLine(entry.row)
                                color: entry.chosen ? Theme.textOnPrimary : Theme.textColor
                                font.family: Theme.fontFamily
                                font.bold: true
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                                horizontalAlignment: Text.AlignRight
                                verticalAlignment: Text.AlignVCenter
                            }
                            Label {
                                objectName: "conversationPreview"
                                width: parent.width
                                height: 18
                                text: entry.preview.text
                                color: entry.chosen ? Theme.textOnPrimarySecondary
                                                    : entry.preview.draft ? Theme.primary : Theme.textSecondary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSm
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                                horizontalAlignment: Text.AlignRight
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }

                    Rectangle {
                        objectName: "unreadBadge"
                        visible: Number(entry.row.unread) > 0
                        width: 26
                        height: 22
                        radius: 11
                        color: Theme.primary
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        Label {
                            anchors.centerIn: parent
                            text: pane.page.faNumber(entry.row.unread)
                            color: Theme.textOnPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                        }
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: pane.page.selectConversation(entry.chatId)
                    }
                }

                footer: Item {
                    width: conversationList.width
                    height: pane.page.conversationHasMore ? 52 : 8
                    visible: pane.page.conversationHasMore
                    AppButton {
                        objectName: "moreConversationsButton"
                        anchors.centerIn: parent
                        text: pane.page.conversationPageLoading ? "در حال بارگذاری…" : "گفتگوهای بیشتر"
                        iconName: pane.page.conversationPageLoading ? "action_load" : "action_more"
                        enabled: !pane.page.conversationPageLoading
                        onClicked: pane.page.loadMoreConversations()
                    }
                }
            }

            Label {
                objectName: "conversationEmptyText"
                anchors.centerIn: parent
                width: parent.width - 24
                visible: conversationList.count === 0 && !pane.page.accountSwitchLoading && !pane.page.inboxInitialLoading
                text: pane.page.conversationReadError !== ""
                      ? "خواندن گفتگوها از پایگاه داده ناموفق بود: " + pane.page.conversationReadError
                      : (pane.page.inboxAccountId > 0 ? "هنوز پیامی دریافت نشده است."
                                                      : "یک حساب شخصی را از بخش مدیریت اتصال‌ها متصل کنید.")
                color: pane.page.conversationReadError !== "" ? Theme.danger : Theme.textMuted
                font.family: Theme.fontFamily
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Column {
                objectName: "conversationLoading"
                anchors.centerIn: parent
                spacing: 8
                visible: pane.anyLoading
                BusyIndicator {
                    width: 30
                    height: 30
                    running: parent.visible
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Label {
                    objectName: "conversationLoadingText"
                    text: pane.page.accountSwitchLoading ? "در حال آماده‌سازی حساب…"
                        : (pane.page.profileHydrationLoading ? "در حال تکمیل اطلاعات گفتگوها…"
                                                             : "در حال همگام‌سازی گفتگوها…")
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }
}
