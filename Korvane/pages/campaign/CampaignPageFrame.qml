import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// What the campaign page shows: one scroll view over a column of the navigation bar, the
// active-campaign bar, the notice line, the hosted panels and every section, of which only
// the active one takes room.
Item {
    id: frame

    required property CampaignPageState page
    // The editor, which a tab to the wizard asks whether a campaign is typed but not saved, and
    // the audience sources, which the contact list's groups and the phone import dialogs use.
    required property CampaignEditorController editor
    required property CampaignAudienceController audience

    readonly property alias campaignScroll: campaignScroll
    readonly property alias campaignContent: campaignContent
    readonly property alias contextBarHost: contextBarHost
    readonly property alias campaignHomeSection: campaignHomeSection
    readonly property alias campaignsSection: campaignsSection
    readonly property alias createSection: createSection
    readonly property alias templatesSection: templatesSection
    readonly property alias audienceHomeSection: audienceHomeSection
    readonly property alias audienceSection: audienceSection
    readonly property alias connectionsSection: connectionsSection
    readonly property alias contactsSection: contactsSection
    readonly property alias listSection: listSection
    readonly property alias calendarSection: calendarSection
    readonly property alias analyticsSection: analyticsSection
    readonly property alias reportsSection: reportsSection

    readonly property int campaignId: Number(page.selectedCampaign) || 0
    readonly property string section: page.activeSection

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: campaignScroll
        objectName: "campaignScroll"
        // Below the pinned notice while it shows, so that it never lies over the content.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: pinnedNotice.visible ? pinnedNotice.bottom : parent.top
        anchors.topMargin: pinnedNotice.visible ? Theme.spacingSm : 0
        clip: true
        // The view and its scroll bar are not mirrored, so that the bar stays at the right edge,
        // as on the other pages: a flickable's bar goes to the left edge when it is mirrored, and
        // without the children inheriting this the bar would take the page's mirroring.
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        contentWidth: width
        contentHeight: campaignContent.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: PageScrollBar {
            id: vbar
            objectName: "campaignScrollBar"
            view: campaignScroll
            y: 0
            height: campaignScroll.height
        }

        Item {
            id: campaignContent
            objectName: "campaignContent"
            width: campaignScroll.width - vbar.width
            height: campaignColumn.implicitHeight + 2 * Theme.pagePadding + 2 * Theme.spacingLg
            implicitHeight: height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            ColumnLayout {
                id: campaignColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: Theme.pagePadding
                anchors.rightMargin: Theme.pagePadding
                anchors.topMargin: Theme.pagePadding
                spacing: Theme.spacingLg

                CampaignHost {
                    id: navigationHost
                    objectName: "navigationHost"
                    page: frame.page
                    shown: true
                    source: "monitor/CampaignNavigation.qml"
                    Binding { target: navigationHost.item; property: "activeSection"; value: frame.section; when: navigationHost.status === Loader.Ready }
                    Binding { target: navigationHost.item; property: "workspace"; value: frame.page.workspace; when: navigationHost.status === Loader.Ready }
                    Connections {
                        target: navigationHost.item
                        ignoreUnknownSignals: true
                        function onNavigate(section) {
                            // A notice belongs to the section it was said on: the operator's move
                            // to another one leaves it behind.
                            frame.page.setNotice("", frame.page.noticeColor)
                            // The tab goes back to the wizard in progress (a draft being edited,
                            // or one typed but not saved); a new campaign starts empty only
                            // when there is none.
                            if (section === "createNew" || (section === "create"
                                    && frame.page.campaignEditorCampaignId <= 0
                                    && !frame.editor.hasUnsavedChanges()))
                                frame.page.wizardStartRequested()
                            else
                                frame.page.activeSection = section
                        }
                    }
                }

                CampaignHost {
                    id: contextBarHost
                    objectName: "contextBarHost"
                    page: frame.page
                    shown: frame.section !== "overview"
                    source: "monitor/CampaignContextBar.qml"
                    onLoaded: item["selectedIndex"] = frame.page.campaignIndex(frame.page.selectedCampaign)
                    Binding { target: contextBarHost.item; property: "campaigns"; value: frame.page.campaignRows; when: contextBarHost.status === Loader.Ready }
                    Binding { target: contextBarHost.item; property: "selectedCampaignId"; value: frame.campaignId; when: contextBarHost.status === Loader.Ready }
                    // The page decides when the bar shows, over the bar's own rule.
                    Binding { target: contextBarHost.item; property: "visible"; value: contextBarHost.shown; when: contextBarHost.status === Loader.Ready }
                    Connections {
                        target: contextBarHost.item
                        ignoreUnknownSignals: true
                        function onCampaignChanged(campaignId) {
                            // In the wizard the chosen campaign is opened in it, its texts in the
                            // form; the form never shows one campaign's fields under another's name.
                            if (frame.page.activeSection === "create" && Number(campaignId) > 0) {
                                frame.page.campaignOpenRequested(Number(campaignId))
                                return
                            }
                            frame.page.selectedCampaign = Number(campaignId) || 0
                            frame.page.reloadRequested()
                        }
                        function onManageCampaign() {
                            if (frame.campaignId > 0)
                                frame.page.campaignOpenRequested(frame.campaignId)
                            else
                                frame.page.wizardStartRequested()
                        }
                        function onPreviewCampaign() { frame.page.activeSection = "reports" }
                    }
                }

                CampaignNoticeLine { id: noticeLine; page: frame.page }

                CampaignHost {
                    id: optimizationHost
                    objectName: "optimizationHost"
                    page: frame.page
                    shown: frame.section === "optimization"
                    source: "monitor/CampaignOptimizationInsights.qml"
                    Binding { target: optimizationHost.item; property: "campaignId"; value: frame.campaignId; when: optimizationHost.status === Loader.Ready }
                }
                CampaignHost {
                    id: comparisonHost
                    objectName: "comparisonHost"
                    page: frame.page
                    shown: frame.section === "comparison"
                    source: "monitor/CampaignComparisonDecisionCenter.qml"
                    Binding { target: comparisonHost.item; property: "primaryCampaignId"; value: frame.campaignId; when: comparisonHost.status === Loader.Ready }
                    Binding { target: comparisonHost.item; property: "comparisonCampaignId"; value: frame.page.selectedComparisonCampaign; when: comparisonHost.status === Loader.Ready }
                }
                CampaignHost {
                    id: routingHost
                    objectName: "routingHost"
                    page: frame.page
                    shown: frame.section === "routing"
                    source: "monitor/CampaignRoutingIntelligence.qml"
                    Binding { target: routingHost.item; property: "campaignId"; value: frame.campaignId; when: routingHost.status === Loader.Ready }
                }
                CampaignHost {
                    id: executionHost
                    objectName: "executionHost"
                    page: frame.page
                    shown: frame.section === "execution"
                    source: "monitor/CampaignExecutionIntelligence.qml"
                    Binding { target: executionHost.item; property: "campaignId"; value: frame.campaignId; when: executionHost.status === Loader.Ready }
                }
                CampaignHost {
                    id: auditHost
                    objectName: "auditHost"
                    page: frame.page
                    shown: frame.section === "audit"
                    source: "monitor/CampaignAuditExplorer.qml"
                    Binding { target: auditHost.item; property: "campaignId"; value: frame.campaignId; when: auditHost.status === Loader.Ready }
                }
                CampaignHost {
                    id: safetyHost
                    objectName: "safetyHost"
                    page: frame.page
                    shown: frame.section === "safety"
                    source: "monitor/CampaignSafetyCenter.qml"
                    Binding { target: safetyHost.item; property: "campaignId"; value: frame.campaignId; when: safetyHost.status === Loader.Ready }
                    Connections {
                        target: safetyHost.item
                        ignoreUnknownSignals: true
                        function onRefreshRequested() { frame.page.reloadRequested() }
                    }
                }
                CampaignLiveMonitorHost {
                    id: liveMonitorHost
                    page: frame.page
                }

                CampaignHomeSection { id: campaignHomeSection; page: frame.page }
                CampaignAudienceHomeSection { id: audienceHomeSection; page: frame.page }
                CampaignConnectionsSection { id: connectionsSection; page: frame.page }
                CampaignAudienceSection { id: audienceSection; page: frame.page }
                CampaignContactsSection { id: contactsSection; page: frame.page }
                CampaignTemplatesSection { id: templatesSection; page: frame.page }
                CampaignListSection { id: campaignsSection; page: frame.page }

                CampaignHost {
                    id: createSection
                    objectName: "createSection"
                    page: frame.page
                    shown: frame.section === "create"
                    source: "wizard/CampaignCreateSection.qml"
                }
                CampaignHost {
                    id: calendarSection
                    objectName: "calendarSection"
                    page: frame.page
                    shown: frame.section === "calendar"
                    source: "wizard/CampaignCalendarSection.qml"
                }
                CampaignHost {
                    id: queueMonitorHost
                    objectName: "queueMonitorHost"
                    page: frame.page
                    shown: frame.section === "queue" || frame.section === "issues"
                    source: "wizard/CampaignMonitorSection.qml"
                }
                CampaignHost {
                    id: analyticsSection
                    objectName: "analyticsSection"
                    page: frame.page
                    shown: frame.section === "analytics"
                    source: "wizard/CampaignAnalyticsSection.qml"
                }
                CampaignHost {
                    id: reportsSection
                    objectName: "reportsSection"
                    page: frame.page
                    shown: frame.section === "reports"
                    source: "wizard/CampaignReportsSection.qml"
                }
                CampaignHost {
                    id: listActionsHost
                    objectName: "listActionsHost"
                    page: frame.page
                    shown: frame.section === "list"
                    source: "wizard/CampaignListActions.qml"
                }
                CampaignHost {
                    id: listSection
                    objectName: "listSection"
                    page: frame.page
                    audience: frame.audience
                    shown: frame.section === "list"
                    source: "wizard/CampaignContactListSection.qml"
                }
                // The page's dialogs: pop-ups that take no room in the column.
                CampaignHost {
                    id: dialogsHost
                    objectName: "dialogsHost"
                    page: frame.page
                    audience: frame.audience
                    shown: true
                    Layout.preferredHeight: 0
                    source: "wizard/CampaignPageDialogs.qml"
                }
            }
        }
    }

    // What the operator sees stays in place while the notice's line and its pinned copy come
    // and go above it.
    ViewAnchor {
        view: campaignScroll
        column: campaignColumn
    }

    PinnedNotice {
        id: pinnedNotice
        objectName: "campaignPinnedNotice"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingSm
        anchors.rightMargin: Theme.spacingSm + 10
        source: noticeLine
        view: campaignScroll
        text: frame.page.notice
        accent: frame.page.noticeColor
        onCloseRequested: frame.page.notice = ""
    }
}
