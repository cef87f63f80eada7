import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 2: chat-id discovery. With the engine stopped the operator fetches the latest updates once;
// while it runs the window picks ids out of the live updates, so two getUpdates never compete.
// The outcome comes from the window's BotToolCalls.
TabPage {
    id: page

    required property BotToolCalls calls

    readonly property bool _loading: calls.loadingUpdates
    readonly property bool _engineRunning: BotSession.engine.running

    function fetchUpdates() {
        calls.fetchUpdates()
    }

    function copyExtracted() {
        if (Clipboard.setText(SelectedGroup.extractedChatId)) {
            Toasts.success("chat_id کپی شد")
            calls.status = " کپی شد"
        } else {
            Toasts.error("کپی ناموفق بود")
        }
    }

    Card {
        title: "استخراج شناسه گروه یا کانال"
        iconName: "tab_chatid"

        PageNote {
            text: "برای شناسایی chat_id، ربات را به گروه یا کانال اضافه کنید، یک پیام یا رویداد جدید ایجاد کنید و سپس آخرین رویدادها را دریافت کنید."
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 86
            radius: Theme.radiusMd
            color: Theme.accentSurface
            border.width: 1
            border.color: Theme.accentSurfaceBorder
            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingMd
                spacing: Theme.spacingMd
                AppIcon { iconName: "tab_chatid"; fallbackText: "#"; iconSize: 25; whiteIcon: true; iconColor: Theme.textOnAccent }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    PageHeading { text: "شناسایی خودکار شناسه"; color: Theme.textOnAccent }
                    PageNote {
                        text: "شناسه‌های گروه (g0) و کانال (c0) از رویدادها استخراج می‌شوند."
                        color: Theme.textOnAccentSecondary
                    }
                }
            }
        }
        AppButton {
            objectName: "fetchUpdatesButton"
            iconName: "action_refresh"
            fallbackText: "↻"
            busy: page._loading
            enabled: !page._loading
            text: page._loading ? "در حال دریافت رویدادها..."
                : page._engineRunning ? "استخراج از رویدادهای زنده" : "دریافت آخرین رویدادها"
            onClicked: page.fetchUpdates()
        }
    }

    Card {
        title: "نتیجه استخراج"
        iconName: "emoji_clipboard"

        ResultBox {
            id: updatesResult
            objectName: "updatesResult"
            minimumHeight: 76
            text: page.calls.updatesResult
            color: page.calls.updatesResultColor
        }
        AppButton {
            objectName: "copyExtractedButton"
            text: "کپی chat_id شناسایی‌شده"
            iconName: "action_copy"
            enabled: SelectedGroup.extractedChatId !== ""
            onClicked: page.copyExtracted()
        }
    }
}
