import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the group administration page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_adminChatIdField: adminChatIdField
    property alias exported_adminStatusLabel: adminStatusLabel
    property alias exported_rulesArea: rulesArea
    property alias exported_forceJoinTextArea: forceJoinTextArea
    property alias exported_welcomeTextArea: welcomeTextArea
    property alias exported_goodbyeTextArea: goodbyeTextArea
    property alias exported_forceJoinSwitch: forceJoinSwitch
    property alias exported_welcomeSwitch: welcomeSwitch
    property alias exported_goodbyeSwitch: goodbyeSwitch
    property alias exported_nightModeSwitch: nightModeSwitch
    property alias exported_duplicateSwitch: duplicateSwitch
    property alias exported_suspiciousSwitch: suspiciousSwitch
    property alias exported_antifloodSwitch: antifloodSwitch
    property alias exported_antiforwardSwitch: antiforwardSwitch
    property alias exported_antilinkSwitch: antilinkSwitch
    property alias exported_exemptAdminsSwitch: exemptAdminsSwitch
    property alias exported_dailyReportSwitch: dailyReportSwitch
    property alias exported_xpEnabledSwitch: xpEnabledSwitch
    property alias exported_checkinEnabledSwitch: checkinEnabledSwitch
    property alias exported_warnLimitSpin: warnLimitSpin
    property alias exported_nightStartSpin: nightStartSpin
    property alias exported_nightEndSpin: nightEndSpin
    property alias exported_dupCountSpin: dupCountSpin
    property alias exported_dupWindowSpin: dupWindowSpin
    property alias exported_suspCountSpin: suspCountSpin
    property alias exported_suspWindowSpin: suspWindowSpin
    property alias exported_antifloodMaxSpin: antifloodMaxSpin
    property alias exported_antifloodWindowSpin: antifloodWindowSpin
    property alias exported_antifloodMuteSpin: antifloodMuteSpin
    property alias exported_dailyReportHourSpin: dailyReportHourSpin
    property alias exported_dailyReportMinuteSpin: dailyReportMinuteSpin
    property alias exported_xpPerMessageSpin: xpPerMessageSpin
    property alias exported_xpCooldownSpin: xpCooldownSpin
    property alias exported_checkinBaseXpSpin: checkinBaseXpSpin
    property alias exported_antifloodActionCombo: antifloodActionCombo
    property alias exported_antilinkActionCombo: antilinkActionCombo
    property alias exported_exemptUserIdField: exemptUserIdField
    property alias exported_activeGiveawayBox: activeGiveawayBox
    property alias exported_activeQuizBox: activeQuizBox
    property alias exported_auditModel: auditModel
    property alias exported_autoRespModel: autoRespModel
    property alias exported_customCmdModel: customCmdModel
    property alias exported_requiredChannelsModel: requiredChannelsModel
    property alias exported_scheduledModel: scheduledModel

    TextField {
        id: adminChatIdField
        onTextChanged: {
            if (!page.appRoot)
                return
            page.appRoot.adminChatId = text
            page.appRoot.saveSettingDebounced("lastAdminChatId", text)
        }
    }
    Label { id: adminStatusLabel }
    TextArea { id: rulesArea }
    TextArea { id: forceJoinTextArea }
    TextArea { id: welcomeTextArea }
    TextArea { id: goodbyeTextArea }
    Switch { id: forceJoinSwitch }
    Switch { id: welcomeSwitch }
    Switch { id: goodbyeSwitch }
    Switch { id: nightModeSwitch }
    Switch { id: duplicateSwitch }
    Switch { id: suspiciousSwitch }
    Switch { id: antifloodSwitch }
    Switch { id: antiforwardSwitch }
    Switch { id: antilinkSwitch }
    Switch { id: exemptAdminsSwitch }
    Switch { id: dailyReportSwitch }
    Switch { id: xpEnabledSwitch }
    Switch { id: checkinEnabledSwitch }
    SpinBox { id: warnLimitSpin; from: 1; to: 10 }
    SpinBox { id: nightStartSpin; from: 0; to: 23 }
    SpinBox { id: nightEndSpin; from: 0; to: 23 }
    SpinBox { id: dupCountSpin; from: 2; to: 20 }
    SpinBox { id: dupWindowSpin; from: 3; to: 120 }
    SpinBox { id: suspCountSpin; from: 5; to: 100 }
    SpinBox { id: suspWindowSpin; from: 5; to: 60 }
    SpinBox { id: antifloodMaxSpin; from: 2; to: 20 }
    SpinBox { id: antifloodWindowSpin; from: 1; to: 30 }
    SpinBox { id: antifloodMuteSpin; from: 1; to: 60 }
    SpinBox { id: dailyReportHourSpin; from: 0; to: 23 }
    SpinBox { id: dailyReportMinuteSpin; from: 0; to: 59 }
    SpinBox { id: xpPerMessageSpin; from: 1; to: 50 }
    SpinBox { id: xpCooldownSpin; from: 5; to: 600 }
    SpinBox { id: checkinBaseXpSpin; from: 10; to: 500; stepSize: 10 }
    ComboBox { id: antifloodActionCombo; model: ["warn_then_mute", "mute", "warn"] }
    ComboBox { id: antilinkActionCombo; model: ["delete_warn", "delete_only", "mute"] }
    TextField { id: exemptUserIdField }
    Item { id: activeGiveawayBox; property var activeData: null }
    Item { id: activeQuizBox; property var activeData: null }
    ListModel { id: auditModel }
    ListModel { id: autoRespModel }
    ListModel { id: customCmdModel }
    ListModel { id: requiredChannelsModel }
    ListModel { id: scheduledModel }
}
