import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The membership history of one member in one group: the latest recorded changes, or those of
// the dashboard's range, with a CSV export of the rows shown.
AppDialog {
    id: dialog
    defaultButton: closeButton

    // Where the shown events are saved as a file.
    required property MemberHistorySaveDialog savePicker
    property string chatId: ""
    property string userId: ""
    property string memberName: ""
    property string rangeCaption: ""
    property var rows: []

    title: "تاریخچه عضویت " + memberName
    dialogSubtitle: rangeCaption
    dialogIcon: "action_history"
    modal: true
    width: ApplicationWindow.window ? Math.min(620, ApplicationWindow.window.width * 0.9) : 620
    // As tall as its rows up to 640 pixels (less on a short window), where the body scrolls.
    readonly property real tallest: ApplicationWindow.window ? Math.min(640, ApplicationWindow.window.height * 0.85) : 640
    // The content's limit: the room under the header less the paddings and the focus rings' room.
    bodyMaxHeight: Math.max(bodyMinHeight, tallest - implicitHeaderHeight - topPadding - bottomPadding
                                           - 2 * Theme.focusRingOutset)
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    function _take(chatIdValue, userIdValue, name) {
        chatId = chatIdValue === undefined || chatIdValue === null ? "" : String(chatIdValue).trim()
        userId = userIdValue === undefined || userIdValue === null ? "" : String(userIdValue).trim()
        const n = name === undefined || name === null ? "" : String(name)
        memberName = n !== "" ? n : userId
    }

    function _plain(list) {
        const out = []
        for (let i = 0; i < list.length; ++i) {
            const r = list[i]
            out.push({ previous_status: String(r.previous_status || ""), current_status: String(r.current_status || ""),
                       observed_at: Number(r.observed_at || 0) })
        }
        return out
    }

    function loadHistory(chatIdValue, userIdValue, name) {
        _take(chatIdValue, userIdValue, name)
        rangeCaption = "آخرین رویدادهای ثبت\u200cشده"
        rows = userId === "" ? [] : _plain(DB.getMembershipStatusHistory(chatId, userId, 200))
        open()
    }

    function loadHistoryInRange(chatIdValue, userIdValue, name, days) {
        _take(chatIdValue, userIdValue, name)
        const d = MembersView.clampDays(days)
        rangeCaption = "بازه " + PersianDigits.toPersianDigits(d) + " روزه داشبورد"
        rows = userId === "" ? [] : _plain(DB.getMembershipStatusHistoryInRange(chatId, userId, d, 200))
        open()
    }

    function exportCsv() {
        savePicker.ask(chatId, userId, rows.slice())
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            objectName: "historyCount"
            Layout.fillWidth: true
            text: "تعداد رویدادها: " + PersianDigits.toPersianDigits(dialog.rows.length)
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }

        EmptyState {
            objectName: "historyEmpty"
            visible: dialog.rows.length === 0
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            iconName: "action_history"
            title: "رویدادی ثبت نشده است"
            subtitle: "برای این عضو در این بازه تغییری در وضعیت عضویت ثبت نشده است."
        }

        Repeater {
            objectName: "historyRows"
            model: dialog.rows

            delegate: Rectangle {
                id: historyRow
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: 52
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: Theme.spacingSm

                    Label {
                        Layout.fillWidth: true
                        text: MembersView.membershipCaption(historyRow.modelData.previous_status) + "  ←  "
                              + MembersView.membershipCaption(historyRow.modelData.current_status)
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        font.bold: true
                        elide: Text.ElideRight
                    }

                    Label {
                        text: PersianDigits.toPersianDigits(MembersView.localDateTime(historyRow.modelData.observed_at))
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Item { Layout.fillWidth: true }

            AppButton {
                objectName: "historyExportButton"
                text: "خروجی CSV"
                iconName: "action_export"
                btnColor: Theme.successAction
                onClicked: dialog.exportCsv()
            }

            AppButton {
                id: closeButton
                objectName: "historyCloseButton"
                text: "بستن"
                iconName: "action_close"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
        }
    }
}
