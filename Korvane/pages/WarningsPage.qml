import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The newest warnings the bot recorded in one chat, and their export as a CSV file.
TabPage {
    id: page

    objectName: "warningsPage"

    readonly property string group: Validation.normalizeChatId(historyChatIdField.text)
    readonly property bool chatValid: Validation.isValidChatId(historyChatIdField.text)

    function exportCsv() {
        const chatId = group
        const warnings = BotSession.handler.getWarningHistory(chatId, 100)
        if (warnings.length === 0) {
            Toasts.warning("تاریخچه‌ای برای خروجی نیست")
            return
        }
        const picker = warningsSaveDialog
        picker.targetChatId = chatId
        const path = String(Exporter.defaultWarningsPath(chatId))
        picker.selectedFile = "file://" + (path.startsWith("/") ? "" : "/") + path
        picker.open()
    }

    // The newest 50 warnings of the field's chat, one entry each.
    function loadHistory() {
        const chatId = group
        if (chatId === "")
            return
        const rows = BotSession.handler.getWarningHistory(chatId, 50)
        if (rows.length === 0) {
            historyResult.text = "تاریخچه خالی است."
            return
        }
        let text = ""
        const locale = Qt.locale("fa_IR")
        for (let i = 0; i < rows.length; ++i) {
            const w = rows[i]
            const date = new Date(Number(w.created_at) * 1000).toLocaleString(locale, Locale.ShortFormat)
            text += PersianText.rtlLine(["•", w.user_id], " ") + "\n  دلیل: " + w.reason + "\n  تاریخ: " + PersianDigits.toPersianDigits(date) + "\n\n"
        }
        historyResult.text = text
        historyResult.color = Theme.textColor
    }

    WarningsSaveDialog { id: warningsSaveDialog; objectName: "warningsSaveDialog" }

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
            Component.onCompleted: text = SelectedGroup.historyFieldText
            onTextChanged: SelectedGroup.historyFieldText = text

            Connections {
                target: SelectedGroup
                function onHistoryFieldTextChanged() {
                    if (historyChatIdField.text !== SelectedGroup.historyFieldText)
                        historyChatIdField.text = SelectedGroup.historyFieldText
                }
            }
        }

        AppButton {
            objectName: "historyFromChatIdButton"
            text: "از chat_id"
            iconName: "action_copy"
            enabled: Validation.isGroupManagementChatId(SelectedGroup.extractedChatId)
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
                onClicked: page.loadHistory()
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
