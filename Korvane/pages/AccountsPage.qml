// Tab 15 registers bot accounts (token, then verification over the Bot API) and personal accounts
// (phone number, then the sign-in through the bridge program: the login code and, when the account
// has one, the two-step password in the same hidden field), starts, stops and restarts personal
// connections, switches their automatic connection, chooses the campaign bot or the pool and the
// inbox's account, maps campaign contacts to bot chat ids, edits a bot's sending policy and shows a
// personal account's connection diagnostics with its newest 40 connection events. The page keeps
// its state and operations in `accounts/AccountsPageState.qml`; the sections, the account card and
// the two dialogs are files of `pages/accounts/`, the vocabularies, the list search and the avatar
// source are pure functions in `AccountVocabulary.js`. The sign-in step survives a reload: the page
// reads it back from the account row. A list that cannot be read shows the registry's error and keeps
// what was shown (a first read that fails shows the error, never "no accounts yet"), and nothing is
// selected on it. The policy dialog's fields take digits only within the bounds' width; the
// registry clamps the numbers and refuses malformed times, and its refusal shows in the notice.
//
// The connection-event banner goes with the account it speaks of: once that account is no longer in
// the list (deleted, or its stop confirmed after the deletion), the banner is emptied, so the red
// report of a bridge that could not start does not outlive the last personal account.
//
// Testing: `tests/Korvane/tst_accountspage` runs the page on the real registry and database file,
// signs in through the real bridge program against the fake user-account service (code, wrong code,
// two-step password, wrong password, reload during a step, disconnect), verifies bots against the
// fake Bot API service and breaks the account tables from another connection to show the failed
// reads; `tst_missingbridge.qml` registers an account where no bridge was built and deletes it or
// another account beside it.

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 15: bot and personal accounts. The page lays out the sections, cards and dialogs over the
// state of `AccountsPageState` and answers its requests for the forms and dialogs.
AccountsPageState {
    id: page

    readonly property alias personalAccountForm: personalForm
    readonly property alias botAccountForm: botForm
    readonly property alias contactEndpointTools: endpointTools
    readonly property alias sendingPolicyDialog: policyDialog
    readonly property alias connectionDiagnosticsDialog: diagnosticsDialog

    implicitWidth: 900
    implicitHeight: 640
    columnSpacing: Theme.spacingMd

    endpointContactText: endpointTools.contactIdText
    testRecipient: personalForm.testRecipient
    testText: personalForm.testText
    onRegistrationCleared: personalForm.clearRegistration()
    onCodeFieldCleared: personalForm.clearCode()
    onCodeFocusRequested: personalForm.focusCode()
    onDiagnosticsDialogRequested: diagnosticsDialog.open()
    onPolicyDialogRequested: policy => {
        policyDialog.load(policy)
        policyDialog.open()
    }

    AccountsHeader {
        page: page
        Layout.fillWidth: true
    }

    // The notice and the connection event at the top of the view while their banners are
    // scrolled away (a test send from the personal account form far below them, a bot whose
    // check failed while the operator is at the forms).
    // The view gives the pinned copies their own room above the content, so that they never lie
    // over a control.
    topPadding: pinnedNotices.height > 0 ? pinnedNotices.height + 2 * Theme.spacingSm : 0
    Column {
        id: pinnedNotices
        parent: page
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingSm
        anchors.rightMargin: Theme.spacingSm + 10
        spacing: Theme.spacingSm

        PinnedNotice {
            id: accountsPinnedNotice
            objectName: "accountsPinnedNotice"
            width: parent.width
            source: noticeBanner
            view: page.contentItem as Flickable
            text: page.notice
            onCloseRequested: page.notice = ""
        }

        PinnedNotice {
            objectName: "userEventPinnedNotice"
            width: parent.width
            source: userEventBanner
            view: page.contentItem as Flickable
            text: page.userEventMessage
            accent: page.userEventColor
            onCloseRequested: page.closeUserEvent()
        }
    }

    // What the operator sees stays in place while the notice's banner and its pinned copy come
    // and go above it. At the top of the view, too, the forms stay where they are when a
    // banner comes or goes above them: the view scrolls by the banner's room instead, so that
    // the next press on a form lands where it is aimed and the banner is read in sight.
    ViewAnchor {
        id: viewAnchor
        view: page.contentItem as Flickable
        column: page.column
    }
    // Once the page is laid out: a notice said while it is being built moves nothing in sight.
    function _holdForms() {
        const flick = viewAnchor.view
        if (flick && flick.contentY <= 0 && formsGrid.y > 0)
            viewAnchor.hold(formsGrid)
    }
    onNoticeChanged: _holdForms()
    onUserEventMessageChanged: _holdForms()

    // A connection event that says what the notice says (a verification's outcome) shows once,
    // in the event banner's colour.
    AccountBanner {
        id: noticeBanner
        objectName: "noticeBanner"
        Layout.fillWidth: true
        visible: page.notice !== "" && page.notice !== page.userEventMessage
        text: page.notice
        accent: Theme.primary
        fillOpacity: 0.10
        frameOpacity: 0.25
        fallbackText: "i"
        closeName: "بستن پیام"
        onCloseRequested: page.notice = ""
    }

    AccountBanner {
        id: userEventBanner
        objectName: "userEventBanner"
        Layout.fillWidth: true
        visible: page.userEventMessage !== ""
        text: page.userEventMessage
        accent: page.userEventColor
        fillOpacity: 0.11
        frameOpacity: 0.30
        fallbackText: "•"
        closeName: "بستن رویداد اتصال"
        onCloseRequested: page.closeUserEvent()
    }

    GridLayout {
        id: formsGrid
        Layout.fillWidth: true
        columns: page.wide ? 2 : 1
        columnSpacing: Theme.spacingMd
        rowSpacing: Theme.spacingMd

        // Equal columns whatever each form shows: the personal sign-in's code step coming and
        // going never moves the line between the two.
        BotAccountForm {
            id: botForm
            objectName: "botAccountForm"
            page: page
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
        }

        PersonalAccountForm {
            id: personalForm
            objectName: "personalAccountForm"
            page: page
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
        }
    }

    ContactEndpointTools {
        id: endpointTools
        page: page
        Layout.fillWidth: true
    }

    AccountList {
        page: page
        Layout.fillWidth: true
    }

    Rectangle {
        objectName: "accountsClosingNote"
        Layout.fillWidth: true
        implicitHeight: closingNote.implicitHeight + 20
        radius: Theme.radiusMd
        color: Theme.surfaceMuted

        Label {
            id: closingNote
            anchors.fill: parent
            anchors.margins: 10
            text: "اتصال ربات\u200cها از Bot API رسمی انجام می\u200cشود. حساب\u200cهای شخصی از طریق Tirsana Bridge محلی مدیریت می\u200cشوند و از موتور کمپین Bot API جدا هستند. انتخاب اتصال کمپین فقط ربات\u200cها را می\u200cپذیرد."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }
    }

    ConnectionDiagnosticsDialog {
        id: diagnosticsDialog
        page: page
    }

    SendingPolicyDialog {
        id: policyDialog
        page: page
        save: function(values) { return page.savePolicy(values) }
    }
}
