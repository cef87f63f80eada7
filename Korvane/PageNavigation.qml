import QtQuick
import Korvane

// The page the window shows, by its name in Pages: remembered with the window's settings,
// restored before sign-in, and set by the sidebar, the shortcuts and the pages. A plain value
// holder: the sidebar draws the navigation, and the page stack in MainShell follows it.
QtObject {
    property int currentPage: Pages.Settings
    // The campaign page's section (a name of its sections): the page opens on it when it is made,
    // and it follows the page, so that a restart on a section comes back to it.
    property string campaignSection: "overview"
    // The campaign the wizard holds in its form (0: a new one), remembered with the section, so
    // that a restart on the wizard comes back to that draft, not to an empty form.
    property int campaignWizardCampaign: 0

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
