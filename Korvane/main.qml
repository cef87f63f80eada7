import QtQuick
import QtQuick.Controls.Material
import Korvane

// The program's one window: header, the shell of sidebar and pages (MainShell, made at sign-in),
// the persistent window settings and the closing decision. Its first document is the login
// overlay and the title bar alone, so that the first frame waits for nothing else; the services
// behind the login are made after that frame (WindowRequests.servicesReady), and with them the
// window's parts (WindowParts: the logic objects the pages take, the toasts, the shared dialogs,
// the shortcuts). The start-up asks it to show itself or to leave through WindowRequests. The
// pages take the window's typed parts as required properties, and what the window shares with
// every page from typed singletons.
ApplicationWindow {
    id: root

    // A usable notification area exists (the start-up says so through WindowRequests).
    readonly property bool backgroundTrayEnabled: WindowRequests.backgroundTrayEnabled
    // Set only on the full-exit path; lets the next close request through.
    property bool allowClose: false

    // Window values of the page contract; the sidebar follows the first three both ways.
    property bool compactSidebar: false
    property bool shopMenuExpanded: false
    property int pendingShopSection: 0
    readonly property string appVersion: Qt.application.version !== "" ? Qt.application.version : "1.0.0"

    // Signed in with no password change due: the toolbar and the shortcuts work only then.
    readonly property bool signedIn: !!Auth && Auth.authenticated && !Auth.mustChangePassword
                                     && !Auth.passwordChangeRequested
    // The shop, campaign, accounts and inbox pages take long to build: an overlay says so
    // meanwhile (its figures, once the shell exists).
    property bool activeHeavyPageLoading: false
    property string activeHeavyPageLoadingMessage: ""

    // The sidebar and the pages are made when the password is accepted, before the overlay
    // leaves, and kept from then on (through sign-outs).
    readonly property bool shellMade: shellLoader.status === Loader.Ready
    // The window's parts, made once the services exist (see WindowParts).
    readonly property bool partsMade: partsLoader.status === Loader.Ready

    width: rememberedSize.width
    height: rememberedSize.height
    minimumWidth: 1024
    minimumHeight: 680
    flags: Qt.Window | Qt.FramelessWindowHint
    title: qsTr("Velmora")
    visible: !StartupManager.startHiddenForCurrentLaunch
    color: Theme.background
    font.family: Theme.fontFamily

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    // The Material theme stays light for the window's life (switching it rebuilds the style's
    // effects); dark mode comes through the palette and the Theme tokens.
    Material.theme: Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.textColor

    palette.window: Theme.background
    palette.windowText: Theme.textColor
    palette.base: Theme.inputBackground
    palette.alternateBase: Theme.surfaceMuted
    palette.text: Theme.textColor
    palette.button: Theme.buttonNeutral
    palette.buttonText: Theme.textColor
    palette.brightText: Theme.textOnPrimary
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.textOnPrimary
    palette.placeholderText: Theme.placeholderTextColor
    palette.light: Theme.surfaceRaised
    palette.mid: Theme.divider
    palette.dark: Theme.border

    // ---- Shared functions of the page contract --------------------------------------------

    // The settings page, with its token field, is always among the pages.
    readonly property bool settingsPageAvailable: true

    function copyToClipboard(text) {
        return Clipboard.setText((text === undefined || text === null) ? "" : String(text))
    }

    // Shows a page, named by its value in Pages.
    function showPage(page) {
        pageNavigation.currentPage = page
    }

    // ---- Remembered settings ---------------------------------------------------------------

    // Queues a value for the settings store; the write happens 450 ms after the last change,
    // or before the window hides or closes.
    function saveSettingDebounced(key, value, transformFn) {
        RememberedValues.save(key, value, transformFn)
    }

    function flushSettings() {
        RememberedValues.flush()
    }

    // ---- Closing and the notification area -------------------------------------------------

    Connections {
        target: WindowRequests
        function onShowRequested() { root.restoreFromTray() }
        function onExitRequested() { root.requestExitFromTray() }
    }

    function restoreFromTray() {
        root.showNormal()
        root.raise()
        root.requestActivate()
    }

    function requestExitFromTray() {
        restoreFromTray()
        // The question is one of the parts: they are made now when the first frame has not come yet.
        WindowRequests.needServices()
        Qt.callLater(root._askBeforeLeaving) // qmllint disable type
    }

    // The exit question, naming the campaign text that leaving would lose.
    function _askBeforeLeaving() {
        const dialog = _part("exitConfirm")
        if (!dialog)
            return
        dialog.unsavedCampaignText = _campaignTextUnsaved() // qmllint disable type
        dialog.open() // qmllint disable type
    }
    function _campaignTextUnsaved() {
        const shell = shellLoader.item
        return !!shell && shell.campaignTextUnsaved() // qmllint disable type
    }

    onClosing: function(close) {
        flushSettings()
        const hideToTray = StartupManager.minimizeToTrayOnClose
        if (!allowClose && backgroundTrayEnabled && hideToTray) {
            close.accepted = false
            root.hide()
            return
        }
        if (allowClose)
            return
        // Before the services exist nothing runs that the question would name.
        if (!partsMade)
            return
        if (BotSession.engine.running || backgroundTrayEnabled || Campaigns.approvalRunning || Campaigns.longWorkRunning
                || _campaignTextUnsaved()) {
            close.accepted = false
            _askBeforeLeaving()
        }
    }

    // ---- The window's parts (WindowParts does the work) -----------------------------------

    // A value or function of the parts by name: naming their type here would have the engine load
    // it, and every type it names, before the first frame.
    function _part(name) { const parts = partsLoader.item; return parts ? parts[name] : undefined }
    function _callPart(name, args) { const parts = partsLoader.item; return parts ? parts[name].apply(parts, args) : undefined }

    function extractChatIdFromUpdate(value) {
        return partsMade ? _callPart("extractChatIdFromUpdate", [value]) : ""
    }
    function applyExtractedChatId(chatId, sourceText) {
        return partsMade ? _callPart("applyExtractedChatId", [chatId, sourceText]) : false
    }
    function captureChatIdFromLiveUpdate(update) {
        if (partsMade)
            _callPart("captureChatIdFromLiveUpdate", [update])
    }
    // The backup page's import reloads the group it wrote to.
    function loadAdminSettings() {
        if (partsMade)
            _callPart("loadAdminSettings", [])
    }
    // The dialog sets that window parts outside their page use; each is made on first request.
    function memberDialogSet() { return partsMade ? _callPart("memberDialogSet", []) : null }

    function _closePopups() {
        if (partsMade)
            _callPart("closePopups", [])
    }

    Component.onCompleted: {
        // Once the settings have put back the remembered size and place, fitted to the screen.
        rememberedSize.fit()
        // What the singletons kept of an earlier window of the same engine (a test's) is not this one's.
        Toasts.clear()
        SelectedGroup.clear()
        pageNavigation.keepToPages()
        _makeParts()
    }

    // The parts, made once (the services they work on exist from then on).
    function _makeParts() {
        if (partsLoader.status !== Loader.Null || !WindowRequests.servicesReady)
            return
        partsLoader.setSource(Qt.resolvedUrl("WindowParts.qml"), { window: root, navigation: pageNavigation })
        resizeHandlesLoader.setSource(Qt.resolvedUrl("WindowResizeHandles.qml"), { targetWindow: root })
        _makeShellWhenSignedIn()
    }

    Connections {
        target: WindowRequests
        function onServicesReadyChanged() { root._makeParts() }
    }

    // ---- Settings store ----------------------------------------------------------------------

    RememberedWindowSize { id: rememberedSize; window: root }

    AppSettings {
        category: "Korvane"

        property alias windowX: root.x
        property alias windowY: root.y
        property alias currentTab: pageNavigation.currentPage
        property alias compactSidebar: root.compactSidebar
    }
    // The shop's and the campaign page's sections shown last; a group of their own, the window's keeps its keys.
    AppSettings { category: "KorvanePages"; property alias shopSection: root.pendingShopSection
                  property alias campaignSection: pageNavigation.campaignSection
                  property alias campaignWizardCampaign: pageNavigation.campaignWizardCampaign }

    // ---- Header ------------------------------------------------------------------------------

    header: WindowHeader {
        width: root.width
        targetWindow: root
        signedIn: root.signedIn
        servicesReady: root.partsMade
        status: root.partsMade ? root._part("calls").status : ""
    }

    // ---- Shell -------------------------------------------------------------------------------

    PageNavigation {
        id: pageNavigation
        objectName: "pageNavigation"
    }

    // Everything beneath the login overlay (disabled while it shows: no mouse, key or Tab reaches a
    // page), made from its file at sign-in: naming MainShell here would load every page's type first.
    Loader {
        id: shellLoader
        objectName: "shell"
        anchors.fill: parent
        asynchronous: false
        enabled: !authOverlay.visible
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
    }

    // The shell, made once; its typed parts are handed to it as it is created.
    function _makeShell() {
        if (shellLoader.status !== Loader.Null || !partsMade)
            return
        const parts = {}
        for (const name of ["calls", "starter", "log", "dashboard", "backup", "admin", "members", "confirm",
                            "settingsPageDialogs", "filePageDialogs", "adminPageDialogs", "memberPageDialogs"])
            parts[name] = _part(name)
        root.shopMenuExpanded = root.shopMenuExpanded || pageNavigation.currentPage === Pages.Shop // a start there too
        shellLoader.setSource(Qt.resolvedUrl("MainShell.qml"), {
            navigation: pageNavigation, appVersion: root.appVersion, calls: parts.calls, starter: parts.starter,
            log: parts.log, dashboard: parts.dashboard, backup: parts.backup, admin: parts.admin,
            members: parts.members, confirm: parts.confirm, settingsPageDialogs: parts.settingsPageDialogs,
            filePageDialogs: parts.filePageDialogs, adminPageDialogs: parts.adminPageDialogs,
            memberPageDialogs: parts.memberPageDialogs,
            compactSidebar: root.compactSidebar, shopMenuExpanded: root.shopMenuExpanded,
            pendingShopSection: root.pendingShopSection
        })
    }

    // A value of the shell by name (its type is not loaded with the window, see above).
    function _shellValue(name) { const shell = shellLoader.item; return shell ? shell[name] : undefined }

    // The window's sidebar values both ways: restored before sign-in, toggled after.
    Binding { target: shellLoader.item; when: root.shellMade; property: "compactSidebar"; value: root.compactSidebar }
    Binding { target: shellLoader.item; when: root.shellMade; property: "shopMenuExpanded"; value: root.shopMenuExpanded }
    Binding { target: shellLoader.item; when: root.shellMade; property: "pendingShopSection"; value: root.pendingShopSection }
    Connections {
        target: shellLoader.item
        ignoreUnknownSignals: true
        function onCompactSidebarChanged() { root.compactSidebar = root._shellValue("compactSidebar") }
        function onShopMenuExpandedChanged() { root.shopMenuExpanded = root._shellValue("shopMenuExpanded") }
        function onPendingShopSectionChanged() { root.pendingShopSection = root._shellValue("pendingShopSection") }
        function onHeavyPageLoadingChanged() { root.activeHeavyPageLoading = root._shellValue("heavyPageLoading") }
        function onHeavyPageLoadingMessageChanged() { root.activeHeavyPageLoadingMessage = root._shellValue("heavyPageLoadingMessage") }
    }

    function _makeShellWhenSignedIn() {
        if (Auth.authenticated)
            _makeShell()
    }

    Connections {
        target: Auth
        function onAuthenticatedChanged() { root._makeShellWhenSignedIn() }
    }

    // ---- The window's parts -----------------------------------------------------------------

    // Above the shell (toasts, overlays, dialogs), beneath the login; made by _makeParts.
    Loader {
        id: partsLoader
        objectName: "windowParts"
        anchors.fill: parent
    }
    Binding { target: partsLoader.item; when: root.partsMade; property: "signedIn"; value: root.signedIn }
    Binding { target: partsLoader.item; when: root.partsMade; property: "shellMade"; value: root.shellMade }
    Connections {
        target: partsLoader.item
        ignoreUnknownSignals: true
        function onExitConfirmed() {
            root.allowClose = true
            root.close()
        }
    }

    AuthOverlay {
        id: authOverlay
        objectName: "authOverlay"
        manager: Auth
        // The recovery and password-change forms come with the window's parts, after the first frame.
        allForms: root.partsMade
        // Popups stand above the overlay: whatever was open closes when it appears.
        onVisibleChanged: if (visible) root._closePopups()
    }

    // The frameless window's resize strips, which the first frame does not draw: made with the parts,
    // from their file (naming their type here would have the engine load it before that frame).
    Loader {
        id: resizeHandlesLoader
        objectName: "resizeHandles"
        anchors.fill: parent
        z: 10000
    }
}
