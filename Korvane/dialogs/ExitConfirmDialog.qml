import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Confirmation of a full exit: on Yes the window stops the bot engine and lets itself close
// (exitConfirmed), then the program quits; with long work running it is cancelled first and
// the program quits once it has stopped (rolled back, or only whole chunks kept).
AppDialog {
    id: exitConfirm

    // The bot engine runs: the heading warns that background work stops.
    property bool engineRunning: false
    // A campaign's approval runs: leaving cancels it (the campaign manager rolls it back as the
    // program ends), and nothing of it is kept.
    property bool approvalRunning: Campaigns ? Campaigns.approvalRunning : false
    // Other long work of the campaign manager ("import", "delete", "activate", "deactivate",
    // "activate_imported", "phone_import", "group_phone_import"), empty when none runs.
    property string longWorkKind: Campaigns && !approvalRunning ? Campaigns.longWorkKind : ""
    // The campaign editor holds text not saved in any campaign: leaving loses it (set by the
    // window as it asks).
    property bool unsavedCampaignText: false
    // Yes was pressed while long work ran: the program leaves once it has stopped.
    property bool quitWhenWorkStops: false

    signal exitConfirmed()

    function unsavedText() {
        return unsavedCampaignText
                ? "متن کمپینی که در حال نوشتن آن هستید هنوز ذخیره نشده است؛ با خروج، از دست می‌رود. " : ""
    }

    function workText() {
        if (approvalRunning)
            return "تأیید کمپین هنوز در حال انجام است؛ با خروج، تأیید لغو می‌شود و چیزی از آن در صف ثبت نمی‌شود. "
        switch (longWorkKind) {
        case "":
        case "approval":
            return ""
        case "import":
            return "ورود مخاطبان از فایل هنوز در حال انجام است؛ با خروج، ورود لغو می‌شود و هیچ مخاطبی از آن فایل نمی‌ماند. "
        case "delete":
            return "حذف مخاطبان هنوز در حال انجام است؛ با خروج، حذف متوقف می‌شود و مخاطبانی که هنوز حذف نشده‌اند می‌مانند. "
        case "phone_import":
        case "group_phone_import":
            return "وارد کردن مخاطبین هنوز در حال انجام است؛ با خروج، متوقف می‌شود و فقط بخش‌های کامل ثبت‌شده می‌مانند. "
        default:
            return "تغییر انتخاب مخاطبان کمپین هنوز در حال انجام است؛ با خروج، لغو می‌شود و انتخاب کمپین همان‌طور که بود می‌ماند. "
        }
    }

    // The program leaves now, or once the long work it cancels has stopped.
    function leave() {
        if (Campaigns && Campaigns.longWorkRunning) {
            quitWhenWorkStops = true
            Campaigns.cancelLongWork()
            return
        }
        quitProgram()
    }

    // Through the window's requests, which a test's window records; a dialog shown on its own,
    // without them, quits the application directly.
    function quitProgram() {
        if (WindowRequests)
            WindowRequests.quit()
        else
            Qt.quit()
    }

    Connections {
        target: Campaigns
        enabled: exitConfirm.quitWhenWorkStops
        function onLongWorkChanged() {
            if (!Campaigns.longWorkRunning)
                exitConfirm.quitProgram()
        }
    }

    // A contact work's progress is shown: the question leaves its texts readable above.
    standsLow: Campaigns ? Campaigns.contactWorkBusy : false
    title: "تأیید خروج کامل"
    dialogIcon: "action_warn"
    dialogAccent: Theme.danger
    modal: true
    width: 380
    standardButtons: Dialog.Yes | Dialog.No
    // Leaving cancels running work: a hasty Enter keeps the program running.
    safeChoiceFocused: true

    onAccepted: {
        exitConfirmed()
        leave()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppIcon {
                iconName: "action_warn"
                fallbackText: ""
                iconColor: Theme.warning
                fallbackColor: Theme.warning
                iconSize: 24
            }

            Label {
                objectName: "exitHeading"
                Layout.fillWidth: true
                text: exitConfirm.engineRunning || exitConfirm.approvalRunning || exitConfirm.longWorkKind !== ""
                      ? "فعالیت‌های پس‌زمینه در حال اجرا هستند" : "خروج از Velmora"
                font.bold: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
        }

        Label {
            objectName: "exitExplanation"
            Layout.fillWidth: true
            text: exitConfirm.unsavedText() + exitConfirm.workText()
                  + "با خروج کامل، ارتباط حساب‌ها و اجرای قوانین و کمپین‌های زمان‌بندی‌شده متوقف می‌شود. آیا ادامه می‌دهید؟"
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }
}
