import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Maps a campaign contact to the chat id through which a bot account reaches it.
Card {
    id: tools

    required property AccountsPageState page
    readonly property string contactIdText: contactIdField.text
    // The campaign contacts the picker offers, matching the search text (the first 100).
    property var contactChoices: []

    function loadContactChoices() {
        let rows = []
        try {
            rows = Campaigns.contacts(contactSearchField.text.trim())
        } catch (e) {
            rows = []
        }
        const list = []
        for (let i = 0; i < rows.length && list.length < 100; ++i) {
            const row = rows[i]
            const name = String(row.name || "") !== "" ? String(row.name) : "مخاطب بدون نام"
            const reach = String(row.phone || "") !== "" ? String(row.phone) : String(row.chat_id || "")
            list.push({ id: Number(row.id) || 0,
                        label: name + (reach !== "" ? "  ·  \u2066" + reach + "\u2069" : "") })
        }
        contactChoices = list
        showPickedContact()
    }

    // The picker names the contact whose id the field holds, or none: a new list would otherwise
    // show its first row as chosen while the field still holds the contact picked before, and
    // the mapping would be saved for a contact other than the one shown.
    function showPickedContact() {
        const id = contactIdField.text.trim()
        let index = -1
        for (let i = 0; i < contactChoices.length && index < 0; ++i)
            if (String(contactChoices[i].id) === id)
                index = i
        contactPicker.currentIndex = index
    }

    // Picking a contact from the list fills its id, as typing it would.
    function pickContact(index) {
        if (index < 0 || index >= contactChoices.length)
            return
        contactIdField.text = String(contactChoices[index].id)
        page.refreshEndpoints()
    }

    title: "تخصیص شناسه گفت\u200cوگو"
    accentColor: Theme.primary
    contentSpacing: Theme.spacingSm

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            objectName: "endpointSummary"
            Layout.fillWidth: true
            text: tools.page.endpointToolsExpanded ? "تنظیمات نگاشت باز است."
                                                   : tools.page.endpointTotal < 0 ? "شمار نگاشت\u200cها خوانده نشد."
                                                   : tools.page.faNumber(tools.page.endpointTotal) + " نگاشت ثبت\u200cشده"
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            horizontalAlignment: Text.AlignLeft
        }
        AppButton {
            objectName: "endpointToolsToggle"
            Layout.fillWidth: false
            Layout.preferredWidth: 160
            text: tools.page.endpointToolsExpanded ? "بستن تنظیمات" : "مدیریت نگاشت\u200cها"
            iconName: tools.page.endpointToolsExpanded ? "action_close" : "action_edit"
            btnColor: Theme.surface
            onClicked: tools.page.endpointToolsExpanded = !tools.page.endpointToolsExpanded
        }
    }

    ColumnLayout {
        objectName: "endpointToolsBody"
        Layout.fillWidth: true
        visible: tools.page.endpointToolsExpanded
        spacing: Theme.spacingSm

        onVisibleChanged: if (visible) tools.loadContactChoices()

        GridLayout {
            Layout.fillWidth: true
            columns: tools.page.wide ? 2 : 1
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            AppTextField {
                id: contactSearchField
                objectName: "endpointContactSearch"
                Layout.fillWidth: true
                placeholderText: "جستجوی مخاطب با نام یا شماره"
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "جستجوی مخاطب"
                onTextEdited: tools.loadContactChoices()
            }
            AppComboBox {
                id: contactPicker
                objectName: "endpointContactPicker"
                Layout.fillWidth: true
                model: tools.contactChoices
                textRole: "label"
                currentIndex: -1
                displayText: currentIndex < 0 ? (tools.contactChoices.length > 0 ? "انتخاب مخاطب از فهرست"
                                                                                  : "مخاطبی پیدا نشد")
                                              : currentText
                enabled: tools.contactChoices.length > 0
                LayoutMirroring.enabled: true
                Accessible.name: "انتخاب مخاطب از فهرست"
                onActivated: function(index) { tools.pickContact(index) }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: tools.page.wide ? 3 : 1
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            AppTextField {
                id: contactIdField
                objectName: "endpointContactField"
                Layout.fillWidth: true
                placeholderText: "شناسه مخاطب"
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "شناسه مخاطب"
                onTextChanged: tools.showPickedContact()
                onEditingFinished: tools.page.refreshEndpoints()
            }
            AppComboBox {
                id: botChoice
                objectName: "endpointBotChoice"
                Layout.fillWidth: true
                model: tools.page.botRows
                textRole: "name"
                enabled: tools.page.botRows.length > 0
                LayoutMirroring.enabled: true
                Accessible.name: "ربات برای تخصیص"
            }
            AppTextField {
                id: chatIdField
                objectName: "endpointChatField"
                Layout.fillWidth: true
                placeholderText: "شناسه گفت\u200cوگو"
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "شناسه گفت\u200cوگو"
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                objectName: "loadEndpointsButton"
                text: "بارگذاری نگاشت\u200cها"
                iconName: "action_refresh"
                btnColor: Theme.surface
                onClicked: tools.page.loadEndpoints()
            }
            AppButton {
                objectName: "saveEndpointButton"
                text: "ذخیره تخصیص"
                iconName: "action_save"
                enabled: tools.page.botRows.length > 0 && contactIdField.text.trim() !== ""
                         && chatIdField.text.trim() !== ""
                onClicked: {
                    if (tools.page.saveEndpoint(botChoice.currentIndex, chatIdField.text))
                        chatIdField.text = ""
                }
            }
        }

        Label {
            objectName: "endpointsError"
            Layout.fillWidth: true
            visible: tools.page.endpointsError !== ""
            text: tools.page.endpointsError
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        Repeater {
            objectName: "endpointRepeater"
            model: tools.page.endpointsError === "" ? tools.page.endpointRows : []

            delegate: Rectangle {
                id: endpointRow

                required property var modelData

                Layout.fillWidth: true
                implicitHeight: endpointColumn.implicitHeight + 18
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 9
                    spacing: Theme.spacingSm

                    ColumnLayout {
                        id: endpointColumn
                        Layout.fillWidth: true
                        spacing: 2

                        Label {
                            objectName: "endpointTitle"
                            Layout.fillWidth: true
                            text: (endpointRow.modelData.account_name || "ربات") + "  ·  " + endpointRow.modelData.remote_chat_id
                            color: Theme.textColor
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            font.bold: true
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "شناسه نگاشت " + endpointRow.modelData.id
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                    AppButton {
                        objectName: "removeEndpointButton"
                        Layout.fillWidth: false
                        text: "حذف"
                        iconName: "action_delete"
                        btnColor: Theme.danger
                        Accessible.name: "حذف تخصیص"
                        onClicked: tools.page.removeEndpoint(endpointRow.modelData.id)
                    }
                }
            }
        }

        Label {
            objectName: "endpointsEmpty"
            Layout.fillWidth: true
            visible: tools.page.endpointsError === "" && tools.page.endpointRows.length === 0
            text: "برای این مخاطب هنوز تخصیصی ثبت نشده است."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
