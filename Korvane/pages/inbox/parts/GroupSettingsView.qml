import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The settings of the group being administered inside the resource popup: its join link, the
// way to its join links, the default rights of ordinary members (sent only when saved), the
// slow mode and the sending lock.
ColumnLayout {
    id: view

    // The page's InboxGroupSettings.
    property InboxGroupSettings settings: null
    readonly property InboxGroupAdmin groups: settings ? settings.groups : null
    readonly property bool connected: settings !== null && settings.connected

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    component Heading: Label {
        Layout.fillWidth: true
        font.bold: true
        font.family: Theme.fontFamily
        color: Theme.textColor
        horizontalAlignment: Text.AlignLeft
    }
    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
    }

    Heading { text: "لینک ورود گروه" }
    Note {
        objectName: "groupLinkLine"
        text: view.settings && view.settings.remoteGroupLink !== "" ? view.settings.remoteGroupLink
                                                                    : "لینک گروه دریافت نشده است."
        wrapMode: Text.WrapAnywhere
    }
    RowLayout {
        Layout.fillWidth: true
        AppButton {
            objectName: "groupLinkRead"
            text: "دریافت لینک"
            enabled: view.connected
            onClicked: view.settings.requestGroupLink()
        }
        AppButton {
            objectName: "groupLinkRegenerate"
            text: "تولید لینک جدید"
            btnColor: Theme.surface
            onClicked: view.settings.regenerateGroupLink()
        }
        AppButton {
            objectName: "groupLinkAll"
            text: "همه لینک\u200cها"
            btnColor: Theme.surface
            onClicked: view.settings.openGroupJoinLinks()
        }
    }

    PageDivider { Layout.fillWidth: true }
    RowLayout {
        Layout.fillWidth: true
        Heading { text: "لینک\u200cهای ورود" }
        AppButton {
            objectName: "groupJoinLinksManage"
            Layout.fillWidth: false
            text: "مدیریت لینک\u200cها"
            btnColor: Theme.surface
            onClicked: view.settings.openGroupJoinLinks()
        }
    }

    Heading { text: "دسترسی پیش\u200cفرض اعضا" }
    GridLayout {
        // Enter on a choice saves the choices.
        property Item enterButton: defaultAccessSave
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 0
        Repeater {
            model: view.settings ? view.settings.groupDefaultAccessOptions : []
            delegate: AppCheckBox {
                id: option
                required property var modelData
                objectName: "defaultAccess_" + modelData.key
                Layout.fillWidth: true
                text: modelData.title
                font.family: Theme.fontFamily
                checked: view.settings.remoteGroupDefaultAccess.indexOf(modelData.key) >= 0
                onToggled: view.settings.setDefaultAccess(option.modelData.key, checked)
            }
        }
    }

    Heading { text: "حالت آهسته و قفل ارسال پیام" }
    RowLayout {
        // Enter in the interval saves it.
        property Item enterButton: slowModeSave
        Layout.fillWidth: true
        Note {
            text: "فاصله ارسال پیام (ثانیه)"
            Layout.fillWidth: false
        }
        SpinBox {
            objectName: "groupSlowModeBox"
            Layout.fillWidth: true
            editable: true
            from: 0
            to: 86400
            value: view.groups ? view.groups.groupSlowMode : 0
            onValueModified: view.groups.groupSlowMode = value
        }
        AppButton {
            id: slowModeSave
            objectName: "groupSlowModeSave"
            Layout.fillWidth: false
            text: "ذخیره حالت آهسته"
            onClicked: view.settings.saveSlowMode()
        }
    }
    RowLayout {
        Layout.fillWidth: true
        AppButton {
            objectName: "groupLock"
            text: "قفل ارسال پیام"
            btnColor: Theme.surface
            onClicked: view.settings.lockSending()
        }
        AppButton {
            objectName: "groupUnlock"
            text: "بازکردن ارسال پیام"
            btnColor: Theme.surface
            onClicked: view.settings.unlockSending()
        }
    }

    DialogStatusLine {
        objectName: "groupSettingsStatus"
        text: view.groups ? view.groups.groupEditStatus : ""
    }
    Note { text: "این گزینه\u200cها فقط دسترسی پیش\u200cفرض اعضای عادی را تغییر می\u200cدهند." }
    AppButton {
        id: defaultAccessSave
        objectName: "groupDefaultAccessSave"
        Layout.alignment: Qt.AlignRight
        text: "ذخیره دسترسی اعضا"
        onClicked: view.settings.saveGroupDefaultAccess()
    }
}
