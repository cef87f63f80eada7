pragma Singleton
import QtQuick

// The group the window works on: the one the group administration page loaded (every setting
// it writes goes there) and the last chat id captured from the bot's updates, which the pages
// offer to fill in.
QtObject {
    // Set only by a successful load of the group administration page (or a restore of its
    // settings); empty while no group is loaded.
    property string adminChatId: ""
    property string extractedChatId: ""

    // Neither (a new window starts with none).
    function clear() {
        adminChatId = ""
        extractedChatId = ""
    }
}
