import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "AccountVocabulary.js" as Vocabulary

// How one personal account's connection stands: the bridge program, sign-in, network and the
// recent connection history, as of the last refresh.
AppDialog {
    id: dialog

    required property AccountsPageState page
    readonly property var d: page.diagnostics || ({})
    readonly property string connectionHealth: d.connection_health ? String(d.connection_health) : "offline"

    function textOr(value) {
        return value === undefined || value === null || value === "" ? "—" : String(value)
    }

    readonly property var lines: [
        ["حساب", textOr(d.name)],
        ["وضعیت کلی", d.status === undefined ? "" : page.statusText(d.status)],
        ["احراز هویت", d.auth_state === undefined ? "" : page.authText(d.auth_state)],
        ["شبکه", page.transportText(d.transport_state || "offline")],
        ["سلامت اتصال", page.healthText(connectionHealth)],
        ["سلامت Bridge", page.healthText(d.bridge_health || "offline")],
        ["هدف اتصال", d.desired_state === "online" ? "آنلاین" : "آفلاین"],
        ["Bridge", d.bridge_running ? "در حال اجرا" : "متوقف"],
        ["آخرین پاسخ Bridge", textOr(d.bridge_last_pong_at)],
        ["شروع Bridge", textOr(d.bridge_started_at)],
        ["بازراه\u200cاندازی Bridge", page.faNumber(d.bridge_restart_count || 0)],
        ["آخرین رویداد Bridge", d.last_bridge_event ? Vocabulary.historyEventName(d.last_bridge_event) : "—"],
        ["آخرین رویداد اتصال", textOr(d.last_transport_event_at)],
        ["آخرین اتصال پایدار", textOr(d.last_connected_at)],
        ["آخرین احراز هویت", textOr(d.last_verified_at)],
        ["تلاش\u200cهای reconnect", page.faNumber(d.reconnect_attempts || 0)],
        ["تلاش بعدی", textOr(d.reconnect_next_at)],
        ["Start pending", d.start_pending ? "بله" : "خیر"],
        ["Stop pending", d.stop_pending ? "بله" : "خیر"]
    ]

    title: "جزئیات اتصال"
    dialogIcon: "tab_settings"
    dialogAccent: Theme.primary
    dialogSubtitle: "سلامت Bridge، احراز هویت، شبکه و تاریخچه چرخه اتصال این حساب."
    modal: true
    width: Math.min(page.width - 40, 760)
    standardButtons: Dialog.Ok

    onOpened: page.refreshConnectionDiagnostics()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        RowLayout {
            Layout.fillWidth: true

            AppButton {
                objectName: "diagnosticsRefreshButton"
                Layout.fillWidth: false
                text: "↻ بروزرسانی"
                iconName: "action_refresh"
                btnColor: Theme.surface
                onClicked: dialog.page.refreshConnectionDiagnostics()
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "diagnosticsHealth"
                text: dialog.page.healthText(dialog.connectionHealth)
                color: dialog.connectionHealth === "healthy" ? Theme.success
                     : dialog.connectionHealth === "degraded" ? Theme.warning : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                font.bold: true
            }
        }

        Label {
            objectName: "diagnosticsError"
            Layout.fillWidth: true
            visible: dialog.page.diagnosticsError !== ""
            text: dialog.page.diagnosticsError
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        Repeater {
            objectName: "diagnosticsLines"
            model: dialog.lines

            delegate: RowLayout {
                id: line

                required property var modelData
                required property int index

                objectName: "diagnosticsLine" + index
                Layout.fillWidth: true
                spacing: Theme.spacingSm

                Label {
                    Layout.preferredWidth: 185
                    text: line.modelData[0]
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    objectName: "diagnosticsValue"
                    Layout.fillWidth: true
                    text: line.modelData[1]
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        Label {
            objectName: "diagnosticsLastError"
            Layout.fillWidth: true
            visible: String(dialog.d.last_error || "") !== ""
            text: "آخرین خطا: " + String(dialog.d.last_error || "")
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        Label {
            Layout.fillWidth: true
            text: "تاریخچه اتصال"
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            horizontalAlignment: Text.AlignLeft
        }

        Label {
            objectName: "diagnosticsEventsError"
            Layout.fillWidth: true
            visible: dialog.page.diagnosticEventsError !== ""
            text: dialog.page.diagnosticEventsError
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        ListView {
            id: history
            objectName: "diagnosticsHistory"
            Layout.fillWidth: true
            Layout.preferredHeight: 190
            clip: true
            model: dialog.page.diagnosticEvents

            delegate: Rectangle {
                id: eventRow

                required property var modelData
                required property int index

                width: history.width
                height: 42
                radius: Theme.radiusSm
                color: index % 2 === 0 ? Theme.surfaceMuted : "transparent"

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: Theme.spacingSm

                    Label {
                        Layout.preferredWidth: 170
                        text: eventRow.modelData.created_at ? String(eventRow.modelData.created_at) : "—"
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "historyEventType"
                        Layout.preferredWidth: 150
                        text: Vocabulary.historyEventName(eventRow.modelData.event_type)
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        // The detail is the library's or the store's own words, kept whole for support.
                        text: eventRow.modelData.detail ? "\u2066" + String(eventRow.modelData.detail) + "\u2069" : ""
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
    }
}
