import QtQuick
import Korvane

// The part of the campaign page that its hosted components use: the selection, the section, the
// notice and the page's formatting functions, as the page's own state object holds them, without
// the page's sections and reloads.
CampaignPageState {
    id: page
}
