import QtQuick
import QtQuick.Layouts
import Korvane

// The CSV buttons above the contact list: import contacts, export them, export the
// do-not-contact list. The choosers do the work.
RowLayout {
    id: toolbar

    // The page object, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller

    objectName: "contactListToolbar"
    visible: page !== null && page.activeSection === "list"
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? implicitHeight : 0
    spacing: Theme.spacingSm

    AppButton {
        objectName: "contactsImportButton"
        Layout.fillWidth: true
        text: "ورود مخاطبان از CSV"
        iconName: "action_load"
        onClicked: toolbar.page.openPageDialog("contactsImportDialog")
    }

    AppButton {
        objectName: "contactsExportButton"
        Layout.fillWidth: true
        text: "خروجی مخاطبان CSV"
        iconName: "action_save"
        btnColor: Theme.surfaceMuted
        onClicked: toolbar.page.openPageDialog("contactsExportDialog")
    }

    AppButton {
        objectName: "suppressionExportButton"
        Layout.fillWidth: true
        text: "خروجی فهرست عدم دریافت"
        iconName: "action_warn"
        btnColor: Theme.warning
        onClicked: toolbar.page.openPageDialog("suppressionExportDialog")
    }
}
