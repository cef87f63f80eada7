import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 2: chat-id discovery. With the engine stopped the operator fetches the latest updates once;
// while it runs the window picks ids out of the live updates, so two getUpdates never compete.
// The window writes the outcome into the result text.
TabPage {
    id: page

    property var appRoot
    property alias exported_updatesResult: updatesResult

    readonly property bool _loading: !!appRoot && appRoot.loadingUpdates
    readonly property bool _engineRunning: !!appRoot && BotSession.engine.running

    function fetchUpdates() {
        if (!appRoot || appRoot.loadingUpdates)
            return
        SelectedGroup.extractedChatId = ""
        if (BotSession.engine.running) {
            updatesResult.text = "ربات در حال دریافت رویدادهاست. برای جلوگیری از تداخل دو درخواست getUpdates، یک پیام جدید در گروه یا کانال ارسال کنید؛ شناسه به‌صورت خودکار از رویداد زنده استخراج می‌شود. برای دریافت دستی، ابتدا ربات را متوقف کنید."
            updatesResult.color = Theme.textSecondary
            return
        }
        appRoot.loadingUpdates = true
        appRoot.lastUpdatesRaw = ""
        updatesResult.text = "در حال دریافت آخرین رویدادها از سرویس..."
        updatesResult.color = Theme.textSecondary
        BotSession.api.getUpdates()
    }

    function copyExtracted() {
        if (appRoot.copyToClipboard(SelectedGroup.extractedChatId)) {
            Toasts.success("chat_id کپی شد")
            appRoot.external_statusLabel.text = " کپی شد"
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
            text: "پس از دریافت رویدادها، شناسه شناسایی‌شده در این قسمت نمایش داده می‌شود."
        }
        AppButton {
            objectName: "copyExtractedButton"
            text: "کپی chat_id شناسایی‌شده"
            iconName: "action_copy"
            enabled: !!page.appRoot && SelectedGroup.extractedChatId !== ""
            onClicked: page.copyExtracted()
        }
    }
}
