import QtQuick
import Korvane

// The live log of the update engine, the moderation bot and the database, and the engine's
// figures, for the engine page. Lines that come before the page is built are kept (the newest
// maxPending characters) and handed to it when it takes the log. Made once by the window.
QtObject {
    id: log

    readonly property int maxPending: 200000
    property string stats: "پول: ۰ | رویداد: ۰ | خطا: ۰"
    // The lines not handed to a page yet.
    property string pending: ""
    property bool _taken: false

    // A line for the page that shows the log (once it took the log).
    signal appended(string text)

    function append(text) {
        const value = String(text)
        if (_taken) {
            appended(value)
            return
        }
        const joined = pending + value
        pending = joined.length > maxPending ? joined.slice(joined.length - maxPending) : joined
    }

    // What came so far; from now on every line comes through appended().
    function take() {
        const text = pending
        pending = ""
        _taken = true
        return text
    }

    property Connections _engine: Connections {
        target: BotSession.engine
        function onLogMessage(level, message) {
            log.append("[" + level + "] " + message + "\n")
        }
        function onStatsUpdated(polls, updates, errors) {
            log.stats = "پول: " + polls + " | رویداد: " + updates + " | خطا: " + errors
        }
    }

    property Connections _handler: Connections {
        target: BotSession.handler
        function onLogMessage(level, message) {
            log.append("[" + level + "] " + message + "\n")
        }
        function onCommandHandled(command, chatId, result) {
            log.append("[CMD] " + command + ": " + result + "\n")
        }
    }

    property Connections _database: Connections {
        target: DB
        function onErrorOccurred(message) {
            log.append("[DATABASE] " + message + "\n")
        }
    }
}
