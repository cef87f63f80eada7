import QtQuick
import QtQuick.Layouts
import Korvane

// Reusable message texts: a searchable picker, an editor of one template's name and body, and
// the actions on it. A campaign keeps its own copy of the text it was made from.
CampaignSectionPanel {
    id: section
    objectName: "templatesSection"
    sectionKey: "templates"
    spacing: 12
    margins: 14

    readonly property bool pickerLive: page.activeSection === "templates"
                                       || (page.activeSection === "create" && page.campaignWizardStep >= 3)
    readonly property var pickerRows: pickerLive ? page.filteredTemplateRows() : []

    // The chosen template, read as the picker's index into the list filtered now.
    function chosenTemplate() {
        const rows = page.filteredTemplateRows()
        const at = templateSelect.currentIndex
        return at >= 0 && at < rows.length ? rows[at] : null
    }

    function clearTemplateEditor() {
        templateNameField.text = ""
        templateBodyField.text = ""
        page.campaignTemplateName = ""
        templateSelect.currentIndex = -1
    }

    function saveTemplate(templateId) {
        const result = Campaigns.saveTemplate(templateId, templateNameField.text, templateBodyField.text)
        const ok = result && result.ok
        if (templateId === 0)
            page.setNotice(ok ? "قالب جدید ذخیره شد." : (result && result.error ? result.error : "ذخیره قالب ناموفق بود."),
                           ok ? Theme.noticeSuccess : Theme.noticeFailure)
        else
            page.setNotice(ok ? "قالب به‌روزرسانی شد." : (result && result.error ? result.error : "به‌روزرسانی قالب ناموفق بود."),
                           ok ? Theme.noticeSuccess : Theme.noticeFailure)
        page.reloadRequested()
    }

    function deleteTemplate(templateId) {
        const ok = Campaigns.deleteTemplate(templateId)
        page.setNotice(ok ? "قالب حذف شد." : "قالب استفاده‌شده در کمپین یا قالب نامعتبر قابل حذف نیست.",
                       ok ? Theme.noticeSuccess : Theme.noticeFailure)
        page.reloadRequested()
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 50
        radius: Theme.radiusMd
        color: Theme.primaryLight
        border.color: Theme.border
        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 10
                color: Theme.primary
                AppIcon { anchors.centerIn: parent; iconName: "emoji_message"; iconSize: 20; iconColor: Theme.textOnPrimary }
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: "مدیریت قالب‌های پیام"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
            }
        }
    }
    CampaignSectionText {
        objectName: "templatesEmptyHint"
        visible: section.page.templateRows.length === 0
        text: "هنوز قالبی ثبت نشده است؛ نام و متن قالب را وارد کنید و «ذخیره قالب جدید» را بزنید."
    }
    AppTextField {
        id: templateSearchField
        objectName: "templateSearchField"
        Layout.fillWidth: true
        placeholderText: "جست‌وجوی نام یا متن قالب"
        onTextEdited: section.page.templateSearch = text
    }
    AppComboBox {
        id: templateSelect
        objectName: "templateSelect"
        Layout.fillWidth: true
        model: section.pickerRows
        textRole: "name"
        currentIndex: -1
        onActivated: index => {
            const row = section.chosenTemplate()
            if (!row)
                return
            templateNameField.text = String(row.name || "")
            templateBodyField.text = String(row.body || "")
            section.page.campaignTemplateName = String(row.name || "")
        }
    }
    AppTextField {
        id: templateNameField
        objectName: "templateNameField"
        Layout.fillWidth: true
        placeholderText: "نام قالب"
    }
    AppTextArea {
        id: templateBodyField
        objectName: "templateBodyField"
        Layout.fillWidth: true
        Layout.preferredHeight: 90
        wrapMode: TextEdit.Wrap
        placeholderText: "متن قالب؛ متغیر نام: {{name}}"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm
        AppButton {
            objectName: "saveNewTemplateButton"
            Layout.fillWidth: true
            text: "ذخیره قالب جدید"
            iconName: "action_add"
            onClicked: section.saveTemplate(0)
        }
        AppButton {
            objectName: "updateTemplateButton"
            Layout.fillWidth: true
            text: "به‌روزرسانی قالب انتخاب‌شده"
            iconName: "action_save"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            enabled: templateSelect.currentIndex >= 0 && section.pickerRows.length > 0
            onClicked: {
                const row = section.chosenTemplate()
                if (row)
                    section.saveTemplate(Number(row.id) || 0)
            }
        }
        AppButton {
            objectName: "deleteTemplateButton"
            Layout.fillWidth: true
            text: "حذف قالب"
            iconName: "action_delete"
            btnColor: Theme.dangerLight
            labelColor: Theme.dangerText
            enabled: templateSelect.currentIndex >= 0 && section.pickerRows.length > 0
            onClicked: {
                const row = section.chosenTemplate()
                if (row)
                    section.deleteTemplate(Number(row.id) || 0)
            }
        }
    }
    AppButton {
        objectName: "newTemplateButton"
        Layout.fillWidth: true
        text: "قالب جدید"
        iconName: "action_add"
        btnColor: Theme.surfaceMuted
        labelColor: Theme.textColor
        onClicked: section.clearTemplateEditor()
    }
    AppButton {
        objectName: "useTemplateButton"
        Layout.fillWidth: true
        text: "استفاده از قالب در متن کمپین"
        iconName: "action_load"
        btnColor: Theme.surfaceMuted
        labelColor: Theme.textColor
        enabled: templateSelect.currentIndex >= 0 && section.pickerRows.length > 0
        onClicked: {
            const row = section.chosenTemplate()
            if (row)
                section.page.campaignBody = String(row.body || "")
        }
    }
    CampaignSectionText {
        text: "قالبی که در کمپین استفاده شده حذف نمی‌شود؛ متن کمپین هنگام ساخت، به‌صورت مستقل ذخیره خواهد شد."
    }
}
