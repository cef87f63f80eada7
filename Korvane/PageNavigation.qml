import QtQuick
import Korvane

// The page the window shows, by its name in Pages: remembered with the window's settings,
// restored before sign-in, and set by the sidebar, the shortcuts and the pages. A plain value
// holder: the sidebar draws the navigation, and the page stack in MainShell follows it.
QtObject {
    property int currentPage: Pages.Settings

    // A remembered value that names no page (an older window's, or a damaged file) shows the
    // settings page.
    function isPage(value) {
        return Number.isInteger(value) && value >= Pages.Settings && value <= Pages.PersonalInbox
    }
    function keepToPages() {
        if (!isPage(currentPage))
            currentPage = Pages.Settings
    }
}
