import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 8: control of the update engine (start, stop, poll now, reset the offset, start dropping
// the backlog), its statistics line and the live log of the engine, the moderation bot and the
// database. The window's EngineLog holds the statistics and the lines, which the page takes
// once built.
TabPage {
    id: page

    required property BotStarter starter
    required property BotToolCalls calls
    required property EngineLog log

    // The log keeps its newest lines only; older ones are dropped from its start.
    readonly property int maxLogLines: 5000
    // Length of each line held in the log (its line break included), oldest first.
    property var _lineLengths: []
    // Length of the last line while it has no line break yet.
    property int _openLineLength: 0

    readonly property BotEngine _engine: BotSession.engine
    readonly property bool _running: !!_engine && _engine.running
    readonly property bool _polling: !!_engine && _engine.polling
    // Running while its polls fail: the band turns to the warning colours and says the service
    // is not answering, until a poll succeeds again.
    readonly property bool _unreachable: _running && _engine.serviceUnreachable
    readonly property color _stateLight: _unreachable ? Theme.warningLight : Theme.successLight
    readonly property color _stateText: _unreachable ? Theme.warningText : Theme.successText
    readonly property bool _checking: starter.loadingGetMe && !_running

    // Appends text at the end of the log without rewriting what is there, and keeps the newest
    // maxLogLines lines.
    function appendLog(text) {
        const value = String(text)
        if (value === "")
            return
        logArea.insert(logArea.length, value)
        let start = 0
        let lengths = _lineLengths
        for (;;) {
            const end = value.indexOf("\n", start)
            if (end < 0)
                break
            lengths.push(_openLineLength + end - start + 1)
            _openLineLength = 0
            start = end + 1
        }
        _openLineLength += value.length - start
        const excess = lengths.length - maxLogLines
        if (excess > 0) {
            let removed = 0
            for (let i = 0; i < excess; ++i)
                removed += lengths[i]
            lengths.splice(0, excess)
            logArea.remove(0, removed)
        }
        _lineLengths = lengths
        logArea.cursorPosition = logArea.length
    }

    Component.onCompleted: appendLog(log.take())

    Connections {
        target: page.log
        function onAppended(text) {
            page.appendLog(text)
        }
    }

    function clearLog() {
        logArea.clear()
        _lineLengths = []
        _openLineLength = 0
    }

    function toggleEngine() {
        if (_engine.running) {
            _engine.stop()
            Toasts.warning("ربات متوقف شد")
        } else {
            starter.requestStart(false)
        }
    }

    function startSkippingBacklog() {
        starter.requestStart(true)
        calls.status = "⏭️ بررسی اعتبار توکن برای شروع..."
    }

    function copyLog() {
        if (Clipboard.setText(logArea.text)) {
            Toasts.success("لاگ کپی شد")
            calls.status = " لاگ کپی شد"
        } else {
            Toasts.error("کپی ناموفق بود")
        }
    }

    Card {
        title: "وضعیت و کنترل ربات"
        iconName: "tab_botengine"

        Rectangle {
            objectName: "engineStatusBand"
            Layout.fillWidth: true
            implicitHeight: 92
            radius: Theme.radiusMd
            color: page._running ? page._stateLight : Theme.surface
            border.width: 1
            border.color: page._running ? (page._unreachable ? Theme.warning : Theme.success) : Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingMd
                spacing: Theme.spacingMd
                Rectangle {
                    Layout.preferredWidth: 46
                    Layout.preferredHeight: 46
                    radius: Theme.radiusMd
                    color: page._running ? page._stateLight : Theme.surfaceMuted
                    Label {
                        anchors.centerIn: parent
                        text: page._running ? "▶" : "Ⅱ"
                        color: page._running ? page._stateText : Theme.textSecondary
                        font.pixelSize: 20
                        font.bold: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    PageHeading {
                        objectName: "engineStateTitle"
                        text: page._running ? "ربات فعال است" : "ربات متوقف است"
                        color: page._running ? page._stateText : Theme.textColor
                    }
                    PageNote {
                        objectName: "engineStatusNote"
                        text: page._unreachable
                              ? "سرویس در دسترس نیست؛ دریافت رویدادها با وقفه دوباره امتحان می‌شود."
                              : page._engine ? page._engine.statusText : ""
                        color: page._unreachable ? Theme.warningText : Theme.textSecondary
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                    }
                }
                Rectangle {
                    Layout.preferredWidth: 78
                    Layout.preferredHeight: 30
                    radius: Theme.radiusPill
                    color: page._running ? page._stateLight : Theme.surfaceMuted
                    Label {
                        objectName: "engineStatePill"
                        anchors.centerIn: parent
                        text: page._unreachable ? "قطع ارتباط" : page._running ? "در حال اجرا" : "آفلاین"
                        color: page._running ? page._stateText : Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "startStopButton"
                text: page._running ? "توقف ربات" : "شروع ربات"
                iconName: page._running ? "action_stop" : "action_play"
                fallbackText: page._running ? "■" : "▶"
                btnColor: page._running ? Theme.danger : Theme.success
                busy: page._checking && page.starter.pendingStartMode !== ""
                busyText: "در حال بررسی اتصال..."
                onClicked: page.toggleEngine()
            }
            AppButton {
                objectName: "pollNowButton"
                text: page._polling ? "در حال دریافت..." : "دریافت دستی"
                iconName: "action_refresh"
                fallbackText: "↻"
                enabled: page._running && !page._polling
                busy: page.calls.loadingUpdates
                busyText: "در حال دریافت..."
                onClicked: page._engine.pollNow()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "resetOffsetButton"
                text: "ریست Offset"
                iconName: "action_reset"
                fallbackText: "↺"
                btnColor: Theme.warning
                busy: page._checking && page.starter.pendingStartMode === "skipBacklog"
                busyText: "در حال بررسی اتصال..."
                onClicked: page._engine.resetOffset()
            }
            AppButton {
                objectName: "skipBacklogButton"
                text: "شروع با رد پیام‌های قبلی"
                iconName: "action_skip"
                fallbackText: "⏭"
                onClicked: page.startSkippingBacklog()
            }
        }
    }

    Card {
        title: "آمار عملکرد"
        iconName: "emoji_chart"
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 54
            radius: Theme.radiusMd
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Label {
                id: statsLabel
                objectName: "statsLabel"
                anchors.centerIn: parent
                text: page.log.stats
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
            }
        }
    }

    Card {
        title: "لاگ زنده و رویدادهای هسته"
        iconName: "emoji_document"
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 430
            clip: true
            TextArea {
                id: logArea
                objectName: "logArea"
                readOnly: true
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                textFormat: TextEdit.PlainText
                // The lines keep clear of the box's frame on every side, as a field's text does;
                // the style gives a text area no side room and an underline's room below.
                leftPadding: Theme.spacingMd
                rightPadding: Theme.spacingMd
                topPadding: Theme.spacingSm
                bottomPadding: Theme.spacingSm
                // The engine's lines are Persian: the fixed-width face has no joined Persian
                // letters.
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.textColor
                placeholderText: "رویدادها در این بخش نمایش داده می‌شوند..."
                placeholderTextColor: Theme.placeholderTextColor
                // A Latin line (a service's own message) reads left to right among the Persian.
                LineDirections { document: logArea.textDocument }
                background: Rectangle {
                    radius: Theme.radiusMd
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm
        AppButton {
            objectName: "clearLogButton"
            text: "پاک کردن لاگ"
            iconName: "action_delete"
            btnColor: Theme.danger
            onClicked: page.clearLog()
        }
        AppButton {
            objectName: "copyLogButton"
            text: "کپی لاگ"
            iconName: "action_copy"
            onClicked: page.copyLog()
        }
    }
}
