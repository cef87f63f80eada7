import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One message of the selected personal chat inside its list row: sender, media, reply quote,
// text, reactions, time and, for the operator's own messages, the delivery state with the
// buttons that send a failed or uncertain message again. It only shows and forwards clicks.
//
// What it expects of `page` (the inbox page core): the presentation functions
// messageSenderTitle(row), messageTypeLabel(type), messageTimeText(value), faNumber(value),
// mediaFileName(row), mediaMime(row), mediaIsImage(row); the media maps mediaFullPaths,
// mediaFullPending and mediaPreviewPending keyed by file id; and the media requests
// messageMediaOpenRequested(row), mediaDownloadIntoChatRequested(row) and mediaSaveRequested(row).
// Reactions and retries go to `actions` (the page's MessageActions).
Rectangle {
    id: bubble

    required property InboxMediaState page
    property MessageActions actions: null

    // Values of the list row, computed by the page for each row.
    property bool outgoing: false
    property string rowFileId: ""
    property string bodyText: ""
    property string imageSource: ""
    property string messageId: ""
    property var messageRow: ({})
    property bool showSender: true
    property bool showDateSeparator: false
    property bool showUnreadDivider: false
    property var reactionSummary: []
    // Widths of the message list and of the row that holds the bubble.
    property real listWidth: 0
    property real rowWidth: listWidth

    readonly property var row: messageRow ? messageRow : ({})
    readonly property string deliveryStatus: row.delivery_status === undefined || row.delivery_status === null
                                             ? "" : String(row.delivery_status)
    readonly property var delivery: outgoing ? InboxMessages.deliveryState(deliveryStatus, row.send_error)
                                             : InboxMessages.deliveryState("")
    readonly property string senderTitle: page ? page.messageSenderTitle(row) : ""
    readonly property string replyToId: row.reply_to_message_id === undefined || row.reply_to_message_id === null
                                        ? "" : String(row.reply_to_message_id)
    readonly property bool mediaShown: rowFileId !== "" || imageSource !== ""
        || (page !== null && rowFileId !== "" && page.mediaPreviewPending[rowFileId] === true)

    width: InboxMessages.bubbleWidth(listWidth)
    x: outgoing ? Math.max(0, rowWidth - width) : 0
    y: (showDateSeparator ? 34 : 0) + (showUnreadDivider ? 28 : 0)
    height: content.implicitHeight + 22
    radius: Theme.radiusLg
    border.width: 1
    color: outgoing ? Theme.primarySoft : Theme.card
    border.color: outgoing ? Theme.primaryLight : Theme.border

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 11
        spacing: 7
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Text {
            objectName: "bubbleSender"
            Layout.fillWidth: true
            visible: bubble.showSender && text !== ""
            text: bubble.senderTitle
            color: bubble.outgoing ? Theme.primary : Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            font.bold: true
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
        }

        PersonalMediaBubble {
            objectName: "bubbleMedia"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: bubble.mediaShown
            row: bubble.row
            imageSource: bubble.imageSource
            mediaKind: bubble.page ? InboxMessages.mediaKind(bubble.page.mediaMime(bubble.row),
                                                              bubble.page.mediaIsImage(bubble.row),
                                                              bubble.row.message_type) : "file"
            fullAvailable: bubble.page !== null && bubble.rowFileId !== ""
                           && !!bubble.page.mediaFullPaths[bubble.rowFileId]
            fullPending: bubble.page !== null && bubble.page.mediaFullPending[bubble.rowFileId] === true
            previewPending: bubble.page !== null && bubble.page.mediaPreviewPending[bubble.rowFileId] === true
            fileName: bubble.page ? bubble.page.mediaFileName(bubble.row) : ""
            canDownload: bubble.rowFileId !== ""
            onOpenRequested: bubble.page.messageMediaOpenRequested(bubble.row)
            onPlayRequested: bubble.page.messageMediaOpenRequested(bubble.row)
            onDownloadRequested: bubble.page.mediaDownloadIntoChatRequested(bubble.row)
        }

        AppButton {
            objectName: "bubbleSaveMedia"
            Layout.fillWidth: false
            Layout.alignment: Qt.AlignRight
            visible: bubble.rowFileId !== ""
            text: "ذخیره رسانه"
            iconName: "emoji_download"
            onClicked: bubble.page.mediaSaveRequested(bubble.row)
        }

        Rectangle {
            objectName: "bubbleReplyQuote"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: bubble.replyToId !== ""
            radius: Theme.radiusSm
            color: Theme.surface
            border.color: Theme.primaryLight

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 7
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    text: "پاسخ به پیام"
                    color: Theme.primary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    font.bold: true
                    horizontalAlignment: Text.AlignLeft
                }
                Text {
                    objectName: "bubbleReplyText"
                    Layout.fillWidth: true
                    text: InboxMessages.firstText(bubble.row, ["reply_to_text", "reply_to_message"])
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                }
            }
        }

        Text {
            objectName: "bubbleText"
            Layout.fillWidth: true
            // An image message shows its picture, not its caption.
            visible: bubble.imageSource === ""
            // A text with the service's bold markers is shown bold without them, as the
            // service shows it; any other text stays plain.
            readonly property var styled: InboxMessages.styledText(bubble.bodyText)
            text: styled !== null ? styled
                : bubble.bodyText !== "" ? bubble.bodyText
                : bubble.page ? bubble.page.messageTypeLabel(bubble.row.message_type) : ""
            textFormat: styled !== null ? Text.StyledText : Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            horizontalAlignment: Text.AlignLeft
        }

        BusyIndicator {
            objectName: "bubblePendingBusy"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            visible: bubble.outgoing && bubble.deliveryStatus === "pending"
            running: visible
        }

        Flow {
            objectName: "bubbleReactions"
            Layout.fillWidth: true
            visible: bubble.reactionSummary && bubble.reactionSummary.length > 0
            spacing: 4
            layoutDirection: Qt.RightToLeft

            Repeater {
                model: bubble.reactionSummary
                delegate: Rectangle {
                    id: chip
                    objectName: "reactionChip"
                    required property var modelData
                    readonly property string label: String(modelData.emoji) + " "
                        + (bubble.page ? bubble.page.faNumber(InboxMessages.reactionCount(modelData.count))
                                       : String(InboxMessages.reactionCount(modelData.count)))
                    width: Math.max(38, chipLabel.implicitWidth + 18)
                    height: 24
                    radius: 12
                    color: modelData.mine ? Theme.primarySoft : Theme.surface
                    border.color: modelData.mine ? Theme.primary : Theme.border

                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.label
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: bubble.actions.reactToMessage(bubble.row, String(chip.modelData.emoji))
                    }
                }
            }
        }

        // Why a send failed, on its own lines above the time and the state; the service's own
        // words, when the line says them otherwise, show on hovering it.
        Text {
            objectName: "bubbleFailReason"
            Layout.fillWidth: true
            visible: text !== ""
            text: bubble.delivery.reason
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            horizontalAlignment: Text.AlignLeft

            HoverHandler {
                id: failReasonHover
                enabled: bubble.delivery.detail !== ""
            }
            ToolTip.visible: failReasonHover.hovered
            ToolTip.delay: 400
            ToolTip.text: bubble.delivery.detail
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Text {
                objectName: "bubbleTime"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: bubble.page ? bubble.page.messageTimeText(bubble.row.sent_at) : ""
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: "bubbleStatus"
                visible: text !== ""
                text: bubble.delivery.text
                color: bubble.delivery.tone === "danger" ? Theme.danger : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
            }
            AppButton {
                objectName: "bubbleRetry"
                Layout.fillWidth: false
                visible: bubble.delivery.button === "retry"
                text: "تلاش مجدد"
                iconName: "action_refresh"
                onClicked: bubble.actions.retryFailedMessage(bubble.row)
            }
            AppButton {
                objectName: "bubbleCheckUnknown"
                Layout.fillWidth: false
                visible: bubble.delivery.button === "check"
                text: "بررسی / ارسال مجدد"
                iconName: "action_warn"
                btnColor: Theme.warningLight
                labelColor: Theme.warning
                onClicked: bubble.actions.retryUnknownMessage(bubble.row)
            }
        }
    }
}
