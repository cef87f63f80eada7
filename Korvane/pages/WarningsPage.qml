import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The newest warnings the bot recorded in one chat, and their export as a CSV file.
TabPage {
    id: page

    objectName: "warningsPage"
    property var appRoot
    property alias exported_historyChatIdField: historyChatIdField
    property alias exported_historyResult: historyResult

    readonly property string group: Validation.normalizeChatId(historyChatIdField.text)
    readonly property bool chatValid: Validation.isValidChatId(historyChatIdField.text)

    function exportCsv() {
        const chatId = group
        const warnings = BotSession.handler.getWarningHistory(chatId, 100)
        if (warnings.length === 0) {
            Toasts.warning("تاریخچه‌ای برای خروجی نیست")
            return
        }
        const picker = appRoot.external_warningsSaveDialog
        picker.targetChatId = chatId
        const path = String(Exporter.defaultWarningsPath(chatId))
        picker.selectedFile = "file://" + (path.startsWith("/") ? "" : "/") + path
        picker.open()
    }

    Card {
        title: "تاریخچه اخطارها"
        iconName: "tab_warnings"

        AppTextField {
            id: historyChatIdField
            objectName: "historyChatIdField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            topPadding: 0
            bottomPadding: 0
            horizontalAlignment: Text.AlignLeft
            placeholderText: "شناسه گروه"
            onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastHistoryChatId", text)
        }

        AppButton {
            objectName: "historyFromChatIdButton"
            text: "از chat_id"
            iconName: "action_copy"
            enabled: !!page.appRoot && Validation.isGroupManagementChatId(SelectedGroup.extractedChatId)
            onClicked: historyChatIdField.text = SelectedGroup.extractedChatId
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.buttonHeight
            spacing: Theme.spacingSm

            AppButton {
                objectName: "loadHistoryButton"
                text: "بارگذاری ۵۰ اخطار آخر"
                iconName: "action_load"
                fallbackText: "↧"
                enabled: page.chatValid
                onClicked: page.appRoot.loadWarningHistory()
            }

            AppButton {
                objectName: "exportHistoryButton"
                text: "خروجی CSV"
                iconName: "action_export"
                fallbackText: "↓"
                btnColor: Theme.success
                enabled: page.chatValid
                onClicked: page.exportCsv()
            }
        }

        Label {
            id: historyResult
            objectName: "historyResult"
            Layout.fillWidth: true
            text: "برای مشاهده، روی دکمه بزنید."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
