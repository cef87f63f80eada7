import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "../CampaignFormat.js" as CampaignFormat

// One row of the send-queue monitor: the recipient, its status, its attempts and last error, and
// the operator's buttons for a delivery that went wrong.
Rectangle {
    id: queueRow

    required property var row
    // The monitor's list: "queue" or "issues".
    property string mode: "queue"
    // The row's status and its retry's due time, worded by the monitor.
    property string statusText: ""
    property string retryAtText: ""

    // The operator's decision on a delivery that went wrong, and a retry of a failed one.
    signal resolveRequested(var queueId, string resolution)
    signal retryRequested(var queueId)

    readonly property string status: String(row.status || "")
    readonly property bool isIssue: status === "failed" || status === "uncertain"
    readonly property string recipient: String(row.recipient_key || "") !== "" ? CampaignFormat.recipientLabel(row.recipient_key)
        : String(row.chat_id || "") !== "" ? String(row.chat_id) : "—"
    readonly property string errorText: String(row.error || "")

    objectName: "queueRow"
    implicitHeight: rowColumn.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.surfaceMuted
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: rowColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "rowName"
                    Layout.fillWidth: true
                    text: String(queueRow.row.name || "") !== "" ? queueRow.row.name : "مخاطب بدون نام"
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: Theme.textColor
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    objectName: "rowStatus"
                    Layout.fillWidth: true
                    text: queueRow.recipient + "  •  "
                          + queueRow.statusText
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                    elide: Text.ElideLeft
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    objectName: "rowRetry"
                    Layout.fillWidth: true
                    visible: queueRow.status === "retry"
                    text: "موعد تلاش: " + queueRow.retryAtText
                          + "  •  تلاش خودکار: " + String(Number(queueRow.row.auto_retry_count) || 0) + "/۳"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.warningText
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Label {
                objectName: "rowAttempts"
                text: "تلاش کل: " + String(Number(queueRow.row.attempts) || 0)
                font.family: Theme.fontFamily
                color: Theme.textSecondary
            }
        }
        Label {
            objectName: "rowError"
            Layout.fillWidth: true
            visible: queueRow.errorText !== ""
            text: queueRow.errorText
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.danger
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
        Flow {
            Layout.fillWidth: true
            visible: queueRow.isIssue
            spacing: 6
            AppButton {
                objectName: "confirmDeliveredButton"
                width: implicitWidth
                text: "تأیید ارسال شده"
                iconName: "action_check"
                onClicked: queueRow.resolveRequested(queueRow.row.id, "delivered")
            }
            AppButton {
                objectName: "confirmNotDeliveredButton"
                width: implicitWidth
                visible: queueRow.status === "uncertain"
                text: "تأیید عدم ارسال"
                iconName: "action_refresh"
                btnColor: Theme.surfaceMuted
                onClicked: queueRow.resolveRequested(queueRow.row.id, "confirm_not_delivered")
            }
            AppButton {
                objectName: "retryRowButton"
                width: implicitWidth
                visible: queueRow.status === "failed" && queueRow.mode === "issues"
                text: "تلاش مجدد این مورد"
                iconName: "action_refresh"
                btnColor: Theme.warning
                onClicked: queueRow.retryRequested(queueRow.row.id)
            }
        }
    }
}
