// The group settings page (navigation page 4) edits one group at a time: its 19 content locks,
// rules, warning limit, special users, welcome and goodbye texts, night mode, repeat and flood
// protections, anti-forward and anti-link, admin exemption, daily report, XP and check-in, and its
// tools (auto-responses, custom commands, giveaway, quiz, audit log, scheduled messages, forced
// membership). The page is a thin face over one file per group of cards in `pages/admin/`; the
// window's side (filling, the lock registry, the list loaders, exempt members, the warnings text)
// lives in `GroupAdmin.qml`, which the window's functions of the same names forward to.
//
// - The page writes only to the group it loaded (`adminChatId`), and only while its field still
//   names that group: typing another id, the start-up restore of the last id and a chat id captured
//   from a live update change the field, not the group being edited. The group card says which
//   group is being edited; when the field names another one the page's controls are disabled and
//   the card asks for a load first.
// - A save is announced as done only when the database took it; otherwise an error toast gives the
//   database's reason (for instance a group whose row has gone) and a switch goes back to its
//   stored state. A lock switch writes its audit row only when the stored lock really changed.
// - A load whose group cannot be read shows the error and leaves nothing editable, instead of
//   showing defaults that a later save would write back. A stored night-end hour or report hour of
//   0 is shown as 0.
// - The advanced moderation page (page 5) asks before every operation on a member (warn, clear
//   warnings, mute, ban, set or remove a title) and before an ownership transfer, naming the member
//   and the group; the ids are taken at the click. The warnings page (page 9) lists the newest 50
//   warnings and exports the newest 100 as CSV through its save picker.
// - The dialogs are made once by the window: auto-response, custom command, giveaway, quiz (both
//   announce in the group through the window's bot client), scheduled message (Jalali date fields)
//   and the commands help (three tabs).
// - The backup page's group-settings exchange (`doExport`, `doImport` in `BackupActions.qml`) and
//   the clock of the automatic preset-undo reports (`PresetReportClock.qml`, which runs the report
//   the members page hands it) are window duties.
// - Tests: `tst_grouppages` (Qt Quick Test on the real window, a real database file and the fake
//   Bot API server); it writes pictures of the three pages (the settings page in several scrolled
//   parts) and the six dialogs, light and dark, into `<build>/screenshots/`.

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The group settings page: one group's locks, rules, protections, texts and tools. The page
// shows what its GroupAdmin loaded (the controls take the loaded settings on each load) and
// calls it to load and to write; a control that holds one setting writes it for the loaded
// group.
TabPage {
    id: page

    objectName: "adminPage"
    required property GroupAdmin admin
    // The page's dialogs, made by the window when the page is first shown; null until then.
    required property AdminDialogSet dialogs
    required property ConfirmDialog confirm

    // The group whose settings the page shows and writes; empty before the first load.
    readonly property string loadedChatId: String(SelectedGroup.adminChatId)
    readonly property string typedChatId: Validation.normalizeChatId(adminChatIdField.text)
    // The controls write only while the field still names the loaded group.
    readonly property bool editable: loadedChatId !== "" && typedChatId === loadedChatId
    readonly property bool groupIdValid: Validation.isGroupManagementChatId(adminChatIdField.text)
    readonly property bool canEdit: editable && groupIdValid

    // Sets every control that holds one setting from the loaded group.
    function fill() {
        const s = admin.settings
        rulesCards.rulesArea.text = s.rules
        rulesCards.warnLimitSpin.value = s.warnLimit
        forceJoinCard.forceJoinSwitch.checked = s.forceJoinEnabled
        forceJoinCard.forceJoinTextArea.text = s.forceJoinText
        rulesCards.welcomeSwitch.checked = s.welcomeEnabled
        rulesCards.welcomeTextArea.text = s.welcomeText
        rulesCards.goodbyeSwitch.checked = s.goodbyeEnabled
        rulesCards.goodbyeTextArea.text = s.goodbyeText
        protectionCards.nightModeSwitch.checked = s.nightModeEnabled
        protectionCards.nightStartSpin.value = s.nightStart
        protectionCards.nightEndSpin.value = s.nightEnd
        protectionCards.duplicateSwitch.checked = s.duplicateEnabled
        protectionCards.dupCountSpin.value = s.duplicateCount
        protectionCards.dupWindowSpin.value = s.duplicateWindow
        protectionCards.suspiciousSwitch.checked = s.suspiciousEnabled
        protectionCards.suspCountSpin.value = s.suspiciousCount
        protectionCards.suspWindowSpin.value = s.suspiciousWindow
        protectionCards.antifloodSwitch.checked = s.antifloodEnabled
        protectionCards.antifloodMaxSpin.value = s.antifloodMax
        protectionCards.antifloodWindowSpin.value = s.antifloodWindow
        protectionCards.antifloodMuteSpin.value = s.antifloodMuteMinutes
        protectionCards.antifloodActionCombo.currentIndex = s.antifloodActionIndex
        protectionCards.antiforwardSwitch.checked = s.antiforwardEnabled
        protectionCards.antilinkSwitch.checked = s.antilinkEnabled
        protectionCards.antilinkActionCombo.currentIndex = s.antilinkActionIndex
        protectionCards.exemptAdminsSwitch.checked = s.exemptAdmins
        engagementCards.dailyReportSwitch.checked = s.dailyReportEnabled
        engagementCards.dailyReportHourSpin.value = s.dailyReportHour
        engagementCards.dailyReportMinuteSpin.value = s.dailyReportMinute
        engagementCards.xpEnabledSwitch.checked = s.xpEnabled
        engagementCards.xpPerMessageSpin.value = s.xpPerMessage
        engagementCards.xpCooldownSpin.value = s.xpCooldown
        engagementCards.checkinEnabledSwitch.checked = s.checkinEnabled
        engagementCards.checkinBaseXpSpin.value = s.checkinBaseXp
    }

    Connections {
        target: page.admin
        function onLoaded() { page.fill() }
    }

    // A page built after a load shows that load.
    Component.onCompleted: if (admin.hasSettings) fill()

    // Header banner.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 104
        radius: Theme.radiusLg
        color: Theme.primaryLight
        border.width: 1
        border.color: Theme.primaryLight

        RowLayout {
            anchors.fill: parent
            anchors.margins: 18
            spacing: 14

            Rectangle {
                Layout.preferredWidth: 58
                Layout.preferredHeight: 58
                radius: 16
                color: Theme.primary

                AppIcon {
                    anchors.centerIn: parent
                    iconName: "tab_advanced"
                    iconSize: 30
                    whiteIcon: true
                    fallbackText: "⚙"
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Label {
                    Layout.fillWidth: true
                    text: "مدیریت و کنترل گروه"
                    font.family: Theme.fontFamily
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.textColor
                    horizontalAlignment: Text.AlignLeft
                }

                Label {
                    Layout.fillWidth: true
                    text: "قفل محتوا، قوانین، ضداسپم، خوش‌آمدگویی و تنظیمات مدیریتی"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }

    Card {
        objectName: "adminGroupCard"
        title: "شناسه گروه"
        iconName: "tab_chatid"

        AppTextField {
            id: adminChatIdField
            objectName: "adminChatIdField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "شناسه گروه (\u2066g0...\u2069)"
            horizontalAlignment: Text.AlignLeft
            topPadding: 0
            bottomPadding: 0
            // The typed id is only remembered: the page keeps editing the loaded group until
            // the operator loads the new one.
            Component.onCompleted: text = SelectedGroup.adminFieldText
            onTextChanged: SelectedGroup.adminFieldText = text
            // Enter loads the typed group, as the load button does (refused when it would be).
            Keys.onReturnPressed: event => KeyPress.pressButton(adminLoadButton, event)
            Keys.onEnterPressed: event => KeyPress.pressButton(adminLoadButton, event)

            Connections {
                target: SelectedGroup
                function onAdminFieldTextChanged() {
                    if (adminChatIdField.text !== SelectedGroup.adminFieldText)
                        adminChatIdField.text = SelectedGroup.adminFieldText
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                id: adminLoadButton
                objectName: "adminLoadButton"
                text: "بارگذاری"
                iconName: "action_load"
                fallbackText: "↧"
                enabled: page.groupIdValid
                onClicked: page.admin.loadAdminSettings()
            }

            AppButton {
                objectName: "adminFromChatIdButton"
                text: "از chat_id"
                iconName: "action_copy"
                enabled: Validation.isGroupManagementChatId(SelectedGroup.extractedChatId)
                onClicked: {
                    adminChatIdField.text = SelectedGroup.extractedChatId
                    page.admin.loadAdminSettings()
                }
            }
        }

        // Which group the page edits, and whether the field has moved away from it.
        Rectangle {
            objectName: "adminEditingBanner"
            readonly property bool stale: page.loadedChatId !== "" && !page.editable
            Layout.fillWidth: true
            Layout.preferredHeight: editingText.implicitHeight + 2 * Theme.spacingSm
            radius: Theme.radiusSm
            color: stale ? Theme.warningLight : page.loadedChatId !== "" ? Theme.successLight : Theme.surface
            border.width: 1
            border.color: stale ? Theme.warning : page.loadedChatId !== "" ? Theme.success : Theme.border

            Label {
                id: editingText
                objectName: "adminEditingText"
                anchors.fill: parent
                anchors.margins: Theme.spacingSm
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                font.bold: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                color: parent.stale ? Theme.warningText : page.loadedChatId !== "" ? Theme.successText : Theme.textSecondary
                text: page.loadedChatId === ""
                      ? "هنوز گروهی بارگذاری نشده است؛ تا بارگذاری، هیچ تنظیمی ذخیره نمی‌شود."
                      : parent.stale
                        ? "شناسه تغییر کرده است. تنظیمات نمایش‌داده‌شده مال «" + PersianText.isolate(page.loadedChatId)
                          + "» است؛ برای ویرایش گروه جدید ابتدا «بارگذاری» را بزنید."
                        : "در حال ویرایش گروه: " + page.loadedChatId
            }
        }

        Label {
            id: adminStatusLabel
            objectName: "adminStatusLabel"
            Layout.fillWidth: true
            text: page.admin.statusText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: page.admin.statusColor
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }

    AdminLockCards {
        admin: page.admin
        editable: page.editable
        groupIdValid: page.groupIdValid
    }

    AdminRulesCards {
        id: rulesCards
        admin: page.admin
        canEdit: page.canEdit
    }

    AdminResponseCards {
        id: responseCards
        admin: page.admin
        dialogs: page.dialogs
        canEdit: page.canEdit
    }

    AdminProtectionCards {
        id: protectionCards
        admin: page.admin
        canEdit: page.canEdit
    }

    AdminEngagementCards {
        id: engagementCards
        admin: page.admin
        canEdit: page.canEdit
    }

    AdminContestCards {
        id: contestCards
        admin: page.admin
        dialogs: page.dialogs
        canEdit: page.canEdit
    }

    AdminAuditCard {
        id: auditCard
        admin: page.admin
        confirm: page.confirm
        canEdit: page.canEdit
        editable: page.editable
    }

    AdminScheduledCard {
        id: scheduledCard
        admin: page.admin
        dialogs: page.dialogs
        canEdit: page.canEdit
        editable: page.editable
    }

    AdminForceJoinCard {
        id: forceJoinCard
        admin: page.admin
        canEdit: page.canEdit
        editable: page.editable
    }
}
