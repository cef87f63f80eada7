import QtQuick
import QtQuick.Controls
import Korvane

// Where a message entry draws its bubble: the sender line, the media with its save button, the
// text, the reaction chips, the time and the delivery state with its retry. The inbox's own
// message bubble takes this place once its actions are those of this page; its size and place
// follow the same rules: 82 % of the list width, at most 560, outgoing at the right edge.
Rectangle {
    id: bubble

    required property InboxEventState page
    property var messageRow: ({})
    property bool outgoing: false
    property string bodyText: ""
    property bool showSender: true
    property string imageSource: ""
    property var reactionSummary: []

    readonly property string deliveryStatus: String(messageRow && messageRow.delivery_status ? messageRow.delivery_status : "")
    readonly property string fileId: page.mediaFileId(messageRow)

    objectName: "messageBubble"
    width: Math.max(1, Math.min(560, (parent ? parent.width : 0) * 0.82))
    height: content.implicitHeight + 22
    x: outgoing ? (parent ? parent.width - width : 0) : 0
    radius: Theme.radiusMd
    color: outgoing ? Theme.primarySoft : Theme.card
    border.color: Theme.border

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 11
        spacing: 4
        Label {
            visible: bubble.showSender
            width: parent.width
            text: bubble.page.messageSenderTitle(bubble.messageRow)
            color: Theme.primary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            font.bold: true
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
        }
        PersonalMediaBubble {
            objectName: "bubbleMedia"
            width: parent.width
            visible: bubble.fileId !== "" || bubble.imageSource !== ""
            row: bubble.messageRow
            imageSource: bubble.imageSource
            mediaKind: bubble.page.messageMediaKind(bubble.messageRow)
            fullAvailable: bubble.fileId !== "" && !!bubble.page.mediaFullPaths[bubble.fileId]
            fullPending: bubble.page.mediaFullPending[bubble.fileId] === true
            previewPending: bubble.page.mediaPreviewPending[bubble.fileId] === true
            fileName: bubble.page.mediaFileName(bubble.messageRow)
            canDownload: bubble.fileId !== ""
            onOpenRequested: bubble.page.openMessageMedia(bubble.messageRow)
            onPlayRequested: bubble.page.openMessageMedia(bubble.messageRow)
            onDownloadRequested: bubble.page.downloadMediaIntoChat(bubble.messageRow)
        }
        AppButton {
            objectName: "bubbleSaveMedia"
            visible: bubble.fileId !== ""
            text: "ذخیره رسانه"
            iconName: "emoji_download"
            onClicked: bubble.page.prepareMediaDownload(bubble.messageRow)
        }
        Label {
            objectName: "bubbleText"
            width: parent.width
            text: bubble.bodyText !== "" ? bubble.bodyText : bubble.page.messageTypeLabel(bubble.messageRow.message_type)
            color: Theme.textColor
            font.family: Theme.fontFamily
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
        }
        Flow {
            width: parent.width
            spacing: 4
            visible: bubble.reactionSummary.length > 0
            Repeater {
                model: bubble.reactionSummary
                delegate: AppButton {
                    required property var modelData
                    objectName: "bubbleReaction"
                    text: String(modelData.emoji) + " " + bubble.page.faNumber(modelData.count)
                    btnColor: modelData.mine === true ? Theme.primary : Theme.surface
                    onClicked: bubble.page.reactToMessage(bubble.messageRow, String(modelData.emoji))
                }
            }
        }
        Row {
            spacing: 6
            Label {
                text: bubble.page.messageTimeText(bubble.messageRow.sent_at)
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
            }
            Label {
                objectName: "bubbleDelivery"
                visible: bubble.outgoing
                text: bubble.deliveryStatus === "pending" ? "در حال ارسال"
                    : (bubble.deliveryStatus === "failed" ? "ناموفق"
                    : (bubble.deliveryStatus === "unknown" ? "نامشخص" : "ارسال شد"))
                color: bubble.deliveryStatus === "failed" ? Theme.danger : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
            }
            AppButton {
                objectName: "bubbleRetry"
                visible: bubble.outgoing && (bubble.deliveryStatus === "failed" || bubble.deliveryStatus === "unknown")
                text: "ارسال دوباره"
                onClicked: bubble.deliveryStatus === "failed" ? bubble.page.retryFailedMessage(bubble.messageRow)
                                                              : bubble.page.retryUnknownMessage(bubble.messageRow)
            }
        }
    }
}
