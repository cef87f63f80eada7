pragma Singleton
import QtQuick

// The group the window works on: the one the group administration page loaded (every setting
// it writes goes there), the last chat id captured from the bot's updates, which the pages
// offer to fill in, and the group ids typed in the group pages' fields, as typed. The fields
// live here so that a remembered or captured id reaches a page that is not built yet, and so
// that the pages that show the typed group (the dashboard) read it without the page.
QtObject {
    // Set only by a successful load of the group administration page (or a restore of its
    // settings); empty while no group is loaded.
    property string adminChatId: ""
    property string extractedChatId: ""
    // The group field of the group administration page, of the moderation-by-id page, of the
    // members page and of the warnings page; each page's field shows and sets its own.
    property string adminFieldText: ""
    property string advancedFieldText: ""
    property string membersFieldText: ""
    property string historyFieldText: ""

    // None of them (a new window starts with none).
    function clear() {
        adminChatId = ""
        extractedChatId = ""
        adminFieldText = ""
        advancedFieldText = ""
        membersFieldText = ""
        historyFieldText = ""
    }
}
