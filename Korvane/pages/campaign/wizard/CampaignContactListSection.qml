import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The saved contacts, 50 at a time, newest first: the group manager, the bulk campaign
// selection, the filters (text, display mode, viewed group), the group assignment bar, the
// audience counts, paging and one card per contact. All state is the page's; pages arrive
// asynchronously, so no card is shown while one is being loaded.
Rectangle {
    id: listSection

    // The page's state, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller
    // The audience sources, which the groups' phone import asks whether it may start.
    property CampaignAudienceController audience: null

    property alias contactFilter: contactFilter
    property alias contactAudienceFilter: contactAudienceFilter
    property alias contactGroupViewFilter: contactGroupViewFilter
    property alias contactSelectPageCheck: contactSelectPageCheck

    readonly property bool active: page !== null && page.activeSection === "list"
    readonly property bool loading: page !== null && page.contactListLoading
    readonly property int total: page ? Wizard.num(page.contactTotal) : 0
    readonly property var groups: page ? page.contactGroupRows : []

    objectName: "listSection"
    visible: active
    Layout.fillWidth: true
    // While a page is read the section keeps the height it had with its cards, until they are
    // laid out again: a reload (after a selection at the foot of the list, an import, a store
    // change) would otherwise shorten the view's content and pull the operator up from where
    // they were. The cards of the answer are all made at once but laid out on a frame's polish,
    // where the column's height passes through other values on its way (a card short among
    // them), each of which the view would be pulled up to; the height is let go only after a
    // frame that laid out every card of the answer. A page with fewer cards (the last page, a
    // narrower search) then takes its own height.
    property real heldHeight: 0
    readonly property var shownRows: active && !loading ? page.visibleContactRows() : []
    // Frames begun since the answer's cards were all made: the first may have begun before they
    // were laid out, the second begins after a polish that laid them out.
    property int framesSinceCards: 0
    onLoadingChanged: {
        framesSinceCards = 0
        if (loading)
            heldHeight = height
        else if (heldHeight > 0 && Window.window)
            Window.window.update()
    }
    onVisibleChanged: {
        if (!visible)
            heldHeight = 0
    }
    Connections {
        target: listSection.heldHeight > 0 && !listSection.loading ? listSection.Window.window : null
        function onAfterAnimating() {
            if (contactCards.count !== listSection.shownRows.length)
                listSection.framesSinceCards = 0
            else if (++listSection.framesSinceCards >= 2) {
                listSection.heldHeight = 0
                return
            }
            listSection.Window.window.update()
        }
    }
    Layout.preferredHeight: implicitHeight
    implicitHeight: visible ? Math.max(column.implicitHeight + 28, heldHeight) : 0
    radius: Theme.radiusLg
    color: Theme.surface
    border.color: Theme.border

    // A new search, mode or viewed group starts from the first page with no ticks.
    function restartList() {
        page.contactPage = 0
        page.selectedContactIds = []
        page.reloadRequested()
    }

    function search() {
        restartList()
    }

    function pickMode(index) {
        page.contactAudienceMode = Wizard.contactModes[index] || "all"
        restartList()
    }

    function pickViewedGroup(index) {
        page.contactGroupFilterId = index <= 0 ? 0 : Number(groups[index - 1].id)
        restartList()
    }

    function clearViewedGroup() {
        page.contactGroupFilterId = 0
        restartList()
    }

    function viewedGroupIndex() {
        if (!page || Number(page.contactGroupFilterId) <= 0)
            return 0
        return Wizard.indexOfId(groups, page.contactGroupFilterId) + 1
    }

    function setPageTicks(checked) {
        page.selectedContactIds = Wizard.pageTicks(page.selectedContactIds, page.contactRows, checked)
    }

    function turnPage(delta) {
        page.contactPage = Number(page.contactPage) + delta
        page.reloadRequested()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        SectionHeaderBand {
            iconName: "emoji_group"
            title: "مخاطبان ثبت\u200Cشده: " + (listSection.page ? listSection.page.faNumber(listSection.total) : "")
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10

            ContactGroupsManager {
                page: listSection.page
                audience: listSection.audience
            }

            ContactBulkSelectionCard {
                busy: listSection.page === null || listSection.page.bulkSelectionBusy
                contactTotal: listSection.page !== null ? Number(listSection.page.contactTotal) || 0 : 0
                draftSelected: listSection.page !== null && Number(listSection.page.selectedCampaign) > 0
                               && listSection.page.selectedCampaignStatus() === "draft"
                status: listSection.page !== null ? String(listSection.page.bulkSelectionStatus || "") : ""
                onSelectAllRequested: listSection.page.campaignContactsSelectRequested(true)
                onClearAllRequested: listSection.page.campaignContactsSelectRequested(false)
                onDeleteAllRequested: listSection.page.deleteAllContacts()
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    AppTextField {
                        id: contactFilter
                        objectName: "contactFilter"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        placeholderText: "جستجو بر اساس نام، شناسه، شماره یا گروه"
                        text: listSection.page ? listSection.page.contactFilter : ""
                        onTextEdited: listSection.page.contactFilter = text
                        onAccepted: listSection.search()
                    }

                    AppButton {
                        objectName: "contactSearchButton"
                        Layout.fillWidth: false
                        Layout.preferredWidth: 120
                        Layout.minimumWidth: 100
                        text: "جستجو"
                        iconName: "action_search"
                        btnColor: Theme.surfaceMuted
                        onClicked: listSection.search()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        Layout.preferredWidth: 120
                        Layout.minimumWidth: 96
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                        color: Theme.textSecondary
                        text: "نمایش مخاطبان:"
                    }

                    AppComboBox {
                        id: contactAudienceFilter
                        objectName: "contactAudienceFilter"
                        Layout.fillWidth: true
                        model: Wizard.contactModeLabels
                        currentIndex: Wizard.contactModeIndex(listSection.page ? listSection.page.contactAudienceMode : "all")
                        onActivated: function(index) {
                            listSection.pickMode(index)
                            currentIndex = Qt.binding(function() {
                                return Wizard.contactModeIndex(listSection.page ? listSection.page.contactAudienceMode : "all")
                            })
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        Layout.preferredWidth: 120
                        Layout.minimumWidth: 96
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                        color: Theme.textSecondary
                        text: "گروه:"
                    }

                    AppComboBox {
                        id: contactGroupViewFilter
                        objectName: "contactGroupViewFilter"
                        Layout.fillWidth: true
                        model: Wizard.groupViewEntries(listSection.groups)
                        currentIndex: listSection.viewedGroupIndex()
                        onActivated: function(index) {
                            listSection.pickViewedGroup(index)
                            currentIndex = Qt.binding(function() { return listSection.viewedGroupIndex() })
                        }
                    }

                    AppButton {
                        objectName: "showAllGroupsButton"
                        Layout.fillWidth: false
                        Layout.preferredWidth: 150
                        text: "نمایش همه"
                        iconName: "action_refresh"
                        btnColor: Theme.surfaceMuted
                        onClicked: listSection.clearViewedGroup()
                    }
                }
            }

            ContactGroupAssignBar {
                page: listSection.page
            }

            AudienceHealthStrip {
                page: listSection.page
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                AppCheckBox {
                    id: contactSelectPageCheck
                    objectName: "contactSelectPageCheck"
                    checked: listSection.page !== null
                             && Wizard.allTicked(listSection.page.selectedContactIds, listSection.page.contactRows)
                    onToggled: {
                        listSection.setPageTicks(checked)
                        checked = Qt.binding(function() {
                            return listSection.page !== null
                                    && Wizard.allTicked(listSection.page.selectedContactIds, listSection.page.contactRows)
                        })
                    }
                }

                Text {
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    color: Theme.textSecondary
                    text: "انتخاب همه موارد این صفحه"
                }

                AppButton {
                    objectName: "clearGroupFilterButton"
                    Layout.fillWidth: false
                    visible: listSection.page !== null && Number(listSection.page.contactGroupFilterId) > 0
                    text: "حذف فیلتر گروه"
                    iconName: "action_close"
                    btnColor: Theme.surfaceMuted
                    labelColor: Theme.textColor
                    onClicked: listSection.clearViewedGroup()
                }

                Text {
                    objectName: "contactRangeText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    font.family: Theme.fontFamily
                    color: Theme.textSecondary
                    text: listSection.page ? Wizard.contactRange(listSection.page.contactPage, listSection.page.pageSize, listSection.total) : ""
                }

                AppButton {
                    objectName: "previousContactPageButton"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 92
                    text: "قبلی"
                    iconName: "action_chevron_right"
                    btnColor: Theme.surfaceMuted
                    enabled: !listSection.loading && listSection.page !== null && Number(listSection.page.contactPage) > 0
                    onClicked: listSection.turnPage(-1)
                }

                AppButton {
                    objectName: "nextContactPageButton"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 92
                    text: "بعدی"
                    iconName: "action_chevron_left"
                    btnColor: Theme.surfaceMuted
                    enabled: !listSection.loading && listSection.page !== null
                             && (Number(listSection.page.contactPage) + 1) * Number(listSection.page.pageSize) < listSection.total
                    onClicked: listSection.turnPage(1)
                }
            }

            LoadingStrip {
                objectName: "contactListLoading"
                shown: listSection.loading
                stripHeight: 62
                text: "در حال بارگذاری مخاطبین ذخیره\u200Cشده..."
            }

            Repeater {
                id: contactCards
                objectName: "contactCards"
                model: listSection.shownRows

                ContactCard {
                    required property var modelData
                    contact: modelData
                    ticked: listSection.page.isContactChecked(Number(modelData.id))
                    tickEnabled: !listSection.page.contactGroupAssignBusy
                    draftSelected: listSection.page.selectedCampaignStatus() === "draft"
                    onTickToggled: function(contactId) { listSection.page.toggleContactChecked(contactId) }
                    onCampaignToggleRequested: function(row) { listSection.page.campaignContactToggleRequested(row) }
                    onDeleteRequested: function(row) { listSection.page.deleteContactPermanently(row) }
                    onUnsubscribed: listSection.page.reloadRequested()
                }
            }

            ColumnLayout {
                objectName: "contactListEmpty"
                Layout.fillWidth: true
                visible: !listSection.loading && listSection.total === 0
                spacing: 10

                EmptyState {
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    iconName: "emoji_group"
                    title: "هنوز مخاطبی در فهرست کمپین وجود ندارد"
                    subtitle: listSection.page && Number(listSection.page.selectedCampaign) > 0
                              ? "برای این کمپین هنوز مخاطبی وارد یا فعال نشده است. ابتدا یک منبع مخاطب را از بخش «مخاطبان» وارد کنید."
                              : "ابتدا یک کمپین بسازید، سپس از بخش «مخاطبان» یک منبع مجاز را وارد کنید."
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: 8

                    AppButton {
                        objectName: "goToAudienceButton"
                        width: 200
                        text: "رفتن به منابع مخاطب"
                        iconName: "campaign_audience"
                        onClicked: listSection.page.activeSection = "audience"
                    }

                    AppButton {
                        objectName: "emptyPhoneImportButton"
                        width: 160
                        text: "مخاطبین تلفن"
                        iconName: "auth_user"
                        btnColor: Theme.surfaceMuted
                        enabled: listSection.page !== null && listSection.page.personalAccountRows.length > 0
                                 && Number(listSection.page.selectedCampaign) > 0
                        onClicked: listSection.page.openPageDialog("phoneContactsImportDialog")
                    }

                    AppButton {
                        objectName: "emptyCsvImportButton"
                        width: 140
                        text: "ورود CSV"
                        iconName: "action_load"
                        btnColor: Theme.surfaceMuted
                        onClicked: listSection.page.openPageDialog("contactsImportDialog")
                    }
                }
            }
        }
    }
}
