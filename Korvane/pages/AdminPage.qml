import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The group settings page: one group's locks, rules, protections, texts and tools. The window
// fills it (loadAdminSettings) and reaches its controls only through the exported_ aliases;
// a control that holds one setting writes it through the window for the loaded group.
TabPage {
    id: page

    objectName: "adminPage"
    property var appRoot

    // The group whose settings the page shows and writes; empty before the first load.
    readonly property string loadedChatId: appRoot ? String(SelectedGroup.adminChatId) : ""
    readonly property string typedChatId: Validation.normalizeChatId(adminChatIdField.text)
    // The controls write only while the field still names the loaded group.
    readonly property bool editable: loadedChatId !== "" && typedChatId === loadedChatId
    readonly property bool groupIdValid: Validation.isGroupManagementChatId(adminChatIdField.text)
    readonly property bool canEdit: editable && groupIdValid

    property alias exported_adminChatIdField: adminChatIdField
    property alias exported_adminStatusLabel: adminStatusLabel
    property alias exported_rulesArea: rulesCards.rulesArea
    property alias exported_warnLimitSpin: rulesCards.warnLimitSpin
    property alias exported_exemptUserIdField: rulesCards.exemptUserIdField
    property alias exported_welcomeSwitch: rulesCards.welcomeSwitch
    property alias exported_welcomeTextArea: rulesCards.welcomeTextArea
    property alias exported_goodbyeSwitch: rulesCards.goodbyeSwitch
    property alias exported_goodbyeTextArea: rulesCards.goodbyeTextArea
    property alias exported_nightModeSwitch: protectionCards.nightModeSwitch
    property alias exported_nightStartSpin: protectionCards.nightStartSpin
    property alias exported_nightEndSpin: protectionCards.nightEndSpin
    property alias exported_duplicateSwitch: protectionCards.duplicateSwitch
    property alias exported_dupCountSpin: protectionCards.dupCountSpin
    property alias exported_dupWindowSpin: protectionCards.dupWindowSpin
    property alias exported_suspiciousSwitch: protectionCards.suspiciousSwitch
    property alias exported_suspCountSpin: protectionCards.suspCountSpin
    property alias exported_suspWindowSpin: protectionCards.suspWindowSpin
    property alias exported_antifloodSwitch: protectionCards.antifloodSwitch
    property alias exported_antifloodMaxSpin: protectionCards.antifloodMaxSpin
    property alias exported_antifloodWindowSpin: protectionCards.antifloodWindowSpin
    property alias exported_antifloodMuteSpin: protectionCards.antifloodMuteSpin
    property alias exported_antifloodActionCombo: protectionCards.antifloodActionCombo
    property alias exported_antiforwardSwitch: protectionCards.antiforwardSwitch
    property alias exported_antilinkSwitch: protectionCards.antilinkSwitch
    property alias exported_antilinkActionCombo: protectionCards.antilinkActionCombo
    property alias exported_exemptAdminsSwitch: protectionCards.exemptAdminsSwitch
    property alias exported_dailyReportSwitch: engagementCards.dailyReportSwitch
    property alias exported_dailyReportHourSpin: engagementCards.dailyReportHourSpin
    property alias exported_dailyReportMinuteSpin: engagementCards.dailyReportMinuteSpin
    property alias exported_xpEnabledSwitch: engagementCards.xpEnabledSwitch
    property alias exported_xpPerMessageSpin: engagementCards.xpPerMessageSpin
    property alias exported_xpCooldownSpin: engagementCards.xpCooldownSpin
    property alias exported_checkinEnabledSwitch: engagementCards.checkinEnabledSwitch
    property alias exported_checkinBaseXpSpin: engagementCards.checkinBaseXpSpin
    property alias exported_forceJoinSwitch: forceJoinCard.forceJoinSwitch
    property alias exported_forceJoinTextArea: forceJoinCard.forceJoinTextArea
    property alias exported_requiredChannelsModel: forceJoinCard.requiredChannelsModel
    property alias exported_auditModel: auditCard.auditModel
    property alias exported_autoRespModel: responseCards.autoRespModel
    property alias exported_customCmdModel: responseCards.customCmdModel
    property alias exported_scheduledModel: scheduledCard.scheduledModel
    property alias exported_activeGiveawayBox: contestCards.activeGiveawayBox
    property alias exported_activeQuizBox: contestCards.activeQuizBox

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
            placeholderText: "شناسه گروه (g0...)"
            horizontalAlignment: Text.AlignLeft
            topPadding: 0
            bottomPadding: 0
            // The typed id is only remembered: the page keeps editing the loaded group until
            // the operator loads the new one.
            onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastAdminChatId", text)
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                objectName: "adminLoadButton"
                text: "بارگذاری"
                iconName: "action_load"
                fallbackText: "↧"
                enabled: page.groupIdValid
                onClicked: page.appRoot.loadAdminSettings()
            }

            AppButton {
                objectName: "adminFromChatIdButton"
                text: "از chat_id"
                iconName: "action_copy"
                enabled: !!page.appRoot && Validation.isGroupManagementChatId(SelectedGroup.extractedChatId)
                onClicked: {
                    adminChatIdField.text = SelectedGroup.extractedChatId
                    page.appRoot.loadAdminSettings()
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
                        ? "شناسه تغییر کرده است. تنظیمات نمایش‌داده‌شده مال «" + page.loadedChatId
                          + "» است؛ برای ویرایش گروه جدید ابتدا «بارگذاری» را بزنید."
                        : "در حال ویرایش گروه: " + page.loadedChatId
            }
        }

        Label {
            id: adminStatusLabel
            objectName: "adminStatusLabel"
            Layout.fillWidth: true
            text: "شناسه گروه را وارد کنید."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }

    AdminLockCards {
        appRoot: page.appRoot
        editable: page.editable
        groupIdValid: page.groupIdValid
    }

    AdminRulesCards {
        id: rulesCards
        appRoot: page.appRoot
        canEdit: page.canEdit
    }

    AdminResponseCards {
        id: responseCards
        appRoot: page.appRoot
        canEdit: page.canEdit
    }

    AdminProtectionCards {
        id: protectionCards
        appRoot: page.appRoot
        canEdit: page.canEdit
    }

    AdminEngagementCards {
        id: engagementCards
        appRoot: page.appRoot
        canEdit: page.canEdit
    }

    AdminContestCards {
        id: contestCards
        appRoot: page.appRoot
        canEdit: page.canEdit
    }

    AdminAuditCard {
        id: auditCard
        appRoot: page.appRoot
        canEdit: page.canEdit
        editable: page.editable
    }

    AdminScheduledCard {
        id: scheduledCard
        appRoot: page.appRoot
        canEdit: page.canEdit
        editable: page.editable
    }

    AdminForceJoinCard {
        id: forceJoinCard
        appRoot: page.appRoot
        canEdit: page.canEdit
        editable: page.editable
    }
}
