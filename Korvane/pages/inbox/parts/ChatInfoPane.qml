import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The third column of the inbox: the selected conversation's picture, name, user name and
// connection, the media gallery buttons and the chat actions.
//
// What it expects of `page` (the inbox page core) beyond what `chat` (the page's ChatActions)
// does: selectedConversationUsername(), inboxAccountStatus, remoteMyGuid, remoteAvatars,
// avatarPending, avatarSource(value) and the media gallery's request mediaGalleryRequested(filter).
Rectangle {
    id: pane

    property InboxMediaState page: null
    property ChatActions chat: null

    readonly property string chatId: chat ? chat.chatId : ""
    readonly property bool shown: chat !== null && chat.page.chatInfoVisible && chatId !== ""
    readonly property string avatarValue: {
        if (!page || chatId === "")
            return ""
        const own = page.remoteAvatars[chatId]
        if (own)
            return String(own)
        const row = chat.selectedRow
        if (row && row.avatar_thumbnail)
            return String(row.avatar_thumbnail)
        if (chatId === page.remoteMyGuid && page.remoteAvatars[page.remoteMyGuid])
            return String(page.remoteAvatars[page.remoteMyGuid])
        return ""
    }

    visible: shown
    Layout.preferredWidth: shown ? 300 : 0
    Layout.minimumWidth: shown ? 260 : 0
    Layout.maximumWidth: 340
    Layout.fillHeight: true
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingSm

        AppButton {
            objectName: "paneClose"
            Layout.fillWidth: false
            iconName: "action_close"
            visible: pane.chatId !== ""
            onClicked: pane.chat.page.chatInfoVisible = false
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "paneMedia"
                text: "رسانه"
                iconName: "action_import"
                enabled: pane.chatId !== ""
                onClicked: pane.page.mediaGalleryRequested("image")
            }
            AppButton {
                objectName: "paneFiles"
                text: "فایل‌ها"
                iconName: "emoji_document"
                enabled: pane.chatId !== ""
                onClicked: pane.page.mediaGalleryRequested("file")
            }
        }
        PersonalAvatar {
            objectName: "paneAvatar"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 110
            Layout.preferredHeight: 110
            source: pane.page ? pane.page.avatarSource(pane.avatarValue) : ""
            title: pane.page && pane.chatId !== "" ? pane.page.selectedConversationTitle() : ""
            loading: pane.page !== null && pane.page.avatarPending[pane.chatId] === true
        }
        Label {
            objectName: "paneTitle"
            Layout.fillWidth: true
            text: pane.page && pane.chatId !== "" ? pane.page.selectedConversationTitle() : ""
            font.pixelSize: Theme.fontLg
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Label {
            objectName: "paneUsername"
            Layout.fillWidth: true
            readonly property string username: pane.page && pane.chatId !== "" ? pane.page.selectedConversationUsername() : ""
            text: username !== "" ? username : "نام کاربری ثبت نشده"
            font.pixelSize: Theme.fontSm
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Label {
            objectName: "paneConnection"
            Layout.fillWidth: true
            readonly property bool connected: pane.page !== null && pane.page.inboxConnected === true
            text: connected ? "متصل"
                  : "وضعیت: " + (pane.page && pane.page.inboxAccountStatus ? pane.page.inboxAccountStatus : "نامشخص")
            font.pixelSize: Theme.fontSm
            font.family: Theme.fontFamily
            color: connected ? Theme.success : Theme.textMuted
            horizontalAlignment: Text.AlignHCenter
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }
        Label {
            Layout.fillWidth: true
            text: "عملیات گفتگو"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignRight
        }
        ChatActionButtons {
            objectName: "paneActions"
            pinned: pane.chat !== null && pane.chat.selectedPinned
            archived: pane.chat !== null && pane.chat.selectedArchived
            muted: pane.chat !== null && pane.chat.selectedMuted
            onActionChosen: action => { if (pane.chat) pane.chat.runAction(action) }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
