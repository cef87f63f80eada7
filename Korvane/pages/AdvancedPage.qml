import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Moderation of one member of one group by their ids: warn, clear warnings, mute, unmute,
// ban, unban, titles and the transfer of ownership. Every operation that changes a member
// asks first, naming the member and the group; the outcome arrives in the bot log, the audit
// log and, for ban and unban, as a later signal the window answers.
TabPage {
    id: page

    objectName: "advancedPage"
    // The window's one confirmation dialog.
    required property ConfirmDialog confirm

    readonly property string group: Validation.normalizeChatId(advChatIdField.text)
    readonly property string user: Validation.normalizeChatId(advUserIdField.text)
    readonly property string newOwner: Validation.normalizeChatId(newOwnerIdField.text)
    readonly property bool groupValid: Validation.isGroupManagementChatId(advChatIdField.text)
    readonly property bool memberValid: groupValid && Validation.isValidUserId(advUserIdField.text)

    function handler() {
        return BotSession.handler
    }

    // Asks before an operation on a member; the ids are taken now, so an edit of the fields
    // while the question is open changes nothing. One that deletes stored data says so (deletes).
    function confirmOn(question, label, color, action, deletes) {
        const groupId = group
        const userId = user
        page.confirm.ask(question + "\nکاربر: «" + PersianText.isolate(userId) + "»\nگروه: «" + PersianText.isolate(groupId) + "»",
                         label, color, function() { action(groupId, userId) }, deletes === true)
    }

    function warn() {
        confirmOn("آیا از اخطار دادن به این کاربر مطمئن هستید؟", "اخطار بده", Theme.warning,
                  function(g, u) { page.handler().warnUserById(g, u) })
    }

    function resetWarn() {
        confirmOn("آیا از پاک کردن اخطارهای این کاربر مطمئن هستید؟", "پاک کن", Theme.success,
                  function(g, u) { page.handler().resetWarnById(g, u) }, true)
    }

    function mute() {
        confirmOn("آیا از سکوت این کاربر مطمئن هستید؟", "سکوت کن", Theme.warning,
                  function(g, u) { page.handler().muteUserById(g, u) })
    }

    function ban() {
        confirmOn("آیا از بن کاربر «" + PersianText.isolate(user) + "» مطمئن هستید؟", "بن کن", Theme.danger,
                  function(g, u) { page.handler().banUserById(g, u, u) })
    }

    function setTitle() {
        const title = advTitleField.text
        confirmOn("آیا از تنظیم لقب «" + PersianText.isolate(title) + "» برای این کاربر مطمئن هستید؟", "تنظیم کن", Theme.primary,
                  function(g, u) { page.handler().setTitleById(g, u, title) })
    }

    function removeTitle() {
        confirmOn("آیا از حذف لقب این کاربر مطمئن هستید؟", "حذف کن", Theme.danger, function(g, u) {
            page.handler().removeTitleById(g, u)
            if (g === Validation.normalizeChatId(SelectedGroup.membersFieldText))
                BotSession.memberModel.refreshUser(u)
        })
    }

    function transfer() {
        const groupId = group
        const ownerId = newOwner
        page.confirm.ask(
            "آیا از انتقال مالکیت به «" + PersianText.isolate(ownerId) + "» مطمئن هستید؟\n"
            + "این عمل قابل بازگشت است اما ممکن است دسترسی‌های فعلی تغییر کند.\nگروه: «" + PersianText.isolate(groupId) + "»",
            "انتقال بده", Theme.warning, function() {
                page.handler().transferOwnership(groupId, ownerId)
                advStatusLabel.text = " مالکیت منتقل شد."
            })
    }

    component IdField: AppTextField {
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.fieldHeight
        topPadding: 0
        bottomPadding: 0
        horizontalAlignment: Text.AlignLeft
    }

    Card {
        title: "شناسه گروه و کاربر"
        iconName: "tab_chatid"

        IdField {
            id: advChatIdField
            objectName: "advChatIdField"
            placeholderText: "شناسه گروه (\u2066g0...\u2069)"
            // The field shows the window's group id of this page, which a captured id fills
            // while the page is not built yet.
            Component.onCompleted: text = SelectedGroup.advancedFieldText
            onTextChanged: SelectedGroup.advancedFieldText = text
            Connections {
                target: SelectedGroup
                function onAdvancedFieldTextChanged() {
                    if (advChatIdField.text !== SelectedGroup.advancedFieldText)
                        advChatIdField.text = SelectedGroup.advancedFieldText
                }
            }
        }

        AppButton {
            objectName: "advFromChatIdButton"
            text: "از chat_id"
            iconName: "action_copy"
            enabled: Validation.isGroupManagementChatId(SelectedGroup.extractedChatId)
            onClicked: {
                advChatIdField.text = SelectedGroup.extractedChatId
                advStatusLabel.text = " chat_id: " + SelectedGroup.extractedChatId
            }
        }

        IdField {
            id: advUserIdField
            objectName: "advUserIdField"
            placeholderText: "شناسه کاربر (\u2066u0...\u2069)"
        }

        Label {
            id: advStatusLabel
            objectName: "advStatusLabel"
            Layout.fillWidth: true
            text: "شناسه گروه و کاربر را وارد کنید."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }

    Card {
        title: "اخطار / سکوت / بن"
        iconName: "action_warn"

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            AppButton { objectName: "advWarnButton"; text: "اخطار"; iconName: "action_warn"; btnColor: Theme.warning
                        enabled: page.memberValid; onClicked: page.warn() }
            AppButton { objectName: "advResetWarnButton"; text: "پاک اخطار"; iconName: "action_reset"; fallbackText: "↺"
                        btnColor: Theme.success; enabled: page.memberValid; onClicked: page.resetWarn() }
            AppButton { objectName: "advMuteButton"; text: "سکوت"; iconName: "action_mute"; btnColor: Theme.warning
                        enabled: page.memberValid; onClicked: page.mute() }
            AppButton { objectName: "advUnmuteButton"; text: "حذف سکوت"; iconName: "action_unmute"; btnColor: Theme.success
                        enabled: page.memberValid; onClicked: page.handler().unmuteUserById(page.group, page.user) }
            AppButton { objectName: "advBanButton"; text: "بن"; iconName: "action_ban"; btnColor: Theme.danger
                        enabled: page.memberValid; onClicked: page.ban() }
            AppButton { objectName: "advUnbanButton"; text: "آن‌بن"; iconName: "action_unban"; btnColor: Theme.success
                        enabled: page.memberValid; onClicked: page.handler().unbanUserById(page.group, page.user, page.user) }
        }
    }

    Card {
        title: "لقب و مالکیت"
        iconName: "role_owner"

        IdField {
            id: advTitleField
            objectName: "advTitleField"
            placeholderText: "لقب جدید..."
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.buttonHeight
            spacing: Theme.spacingSm

            AppButton { objectName: "advSetTitleButton"; text: "تنظیم لقب"; iconName: "action_title"
                        enabled: page.memberValid && advTitleField.text !== ""; onClicked: page.setTitle() }
            AppButton { objectName: "advRemoveTitleButton"; text: "حذف لقب"; iconName: "action_delete"; btnColor: Theme.danger
                        enabled: page.memberValid; onClicked: page.removeTitle() }
        }

        IdField {
            id: newOwnerIdField
            objectName: "newOwnerIdField"
            placeholderText: "شناسه مالک جدید (\u2066u0...\u2069)"
        }

        AppButton {
            objectName: "advTransferButton"
            text: "انتقال مالکیت"
            iconName: "role_owner"
            btnColor: Theme.warning
            enabled: page.groupValid && Validation.isValidUserId(newOwnerIdField.text)
            onClicked: page.transfer()
        }
    }
}
