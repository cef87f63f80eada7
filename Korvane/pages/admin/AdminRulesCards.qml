import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Rules, the warning limit, the special (exempt) users and the welcome and goodbye texts.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    property bool canEdit: false

    property alias rulesArea: rulesArea
    property alias warnLimitSpin: warnLimit.spin
    property alias exemptUserIdField: exemptUserIdField
    property alias welcomeSwitch: welcomeRow.control
    property alias welcomeTextArea: welcomeTextArea
    property alias goodbyeSwitch: goodbyeRow.control
    property alias goodbyeTextArea: goodbyeTextArea

    Layout.fillWidth: true
    spacing: Theme.spacingLg

    function save(pairs, text, inStatusLabel) {
        if (String(SelectedGroup.adminChatId) === "")
            return false
        return admin.saveAndReport(pairs, text, inStatusLabel === true)
    }

    function switched(row, field) {
        if (admin.filling || String(SelectedGroup.adminChatId) === "")
            return
        if (!admin.saveAndReport([[field, row.control.checked ? 1 : 0]], ""))
            row.control.checked = !row.control.checked
    }

    Card {
        title: "قوانین گروه"
        iconName: "emoji_document"

        AppTextArea {
            id: rulesArea
            objectName: "rulesArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            placeholderText: "متن قوانین..."
            wrapMode: TextEdit.Wrap
        }

        AppButton {
            objectName: "saveRulesButton"
            text: "ذخیره قوانین"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["rules", rulesArea.text]], " قوانین ذخیره شد.", true)
        }
    }

    Card {
        title: "سیستم اخطار"
        iconName: "tab_warnings"

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            FieldLabel {
                Layout.fillWidth: false
                text: "حداکثر اخطار:"
            }

            LabeledSpin {
                id: warnLimit
                objectName: "warnLimitSpin"
                label: ""
                from: 1
                to: 10
                value: 3
            }
        }

        AppButton {
            objectName: "saveWarnLimitButton"
            text: "ذخیره"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["warn_limit", warnLimit.value]], " حد اخطار: " + warnLimit.value, true)
        }
    }

    Card {
        title: "کاربران ویژه"
        iconName: "role_exempt"

        AppTextField {
            id: exemptUserIdField
            objectName: "exemptUserIdField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "شناسه کاربر (\u2066u0...\u2069)"
            horizontalAlignment: Text.AlignLeft
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.buttonHeight
            spacing: Theme.spacingSm

            AppButton {
                objectName: "addExemptButton"
                text: "افزودن"
                iconName: "action_add"
                fallbackText: "+"
                enabled: section.canEdit && Validation.isValidUserId(exemptUserIdField.text)
                onClicked: if (section.admin.addExempt(exemptUserIdField.text)) exemptUserIdField.text = ""
            }

            AppButton {
                objectName: "removeExemptButton"
                text: "حذف"
                iconName: "action_remove"
                fallbackText: "−"
                enabled: section.canEdit && Validation.isValidUserId(exemptUserIdField.text)
                onClicked: if (section.admin.removeExempt(exemptUserIdField.text)) exemptUserIdField.text = ""
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 120

            ListView {
                id: exemptView
                objectName: "exemptList"
                anchors.fill: parent
                clip: true
                spacing: Theme.spacingXs
                model: section.admin.exemptList

                delegate: Rectangle {
                    id: exemptRow
                    required property var modelData
                    readonly property string shownName: modelData.display_name ? modelData.display_name
                                                      : modelData.first_name ? modelData.first_name : "?"
                    width: exemptView.width
                    height: 54
                    radius: Theme.radiusSm
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: Theme.spacingSm
                        spacing: 8

                        Rectangle {
                            Layout.preferredWidth: 36
                            Layout.preferredHeight: 36
                            radius: 18
                            color: Theme.avatarExempt
                            clip: true

                            Label {
                                anchors.centerIn: parent
                                visible: avatar.status !== Image.Ready
                                text: exemptRow.shownName.charAt(0).toUpperCase()
                                color: Theme.textOnAvatar
                                font.bold: true
                                font.family: Theme.fontFamily
                            }

                            Image {
                                id: avatar
                                anchors.fill: parent
                                visible: status === Image.Ready
                                source: exemptRow.modelData.avatar_url ? exemptRow.modelData.avatar_url : ""
                                asynchronous: true
                                cache: true
                                fillMode: Image.PreserveAspectCrop
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Label {
                                Layout.fillWidth: true
                                text: exemptRow.shownName
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontMd
                                color: Theme.textColor
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                            }

                            Label {
                                Layout.fillWidth: true
                                text: exemptRow.modelData.username ? "@" + exemptRow.modelData.username
                                    : exemptRow.modelData.user_id ? exemptRow.modelData.user_id : "?"
                                font.family: Theme.fontFamily
                                font.pixelSize: 9
                                color: exemptRow.modelData.username ? Theme.primaryText : Theme.textMuted
                                elide: Text.ElideMiddle
                                horizontalAlignment: Text.AlignLeft
                            }
                        }

                        IconButton {
                            iconName: "action_delete"
                            tooltip: "حذف"
                            btnSize: 30
                            iconSize: 16
                            baseColor: Theme.dangerLight
                            fallbackColor: Theme.danger
                            enabled: section.canEdit
                            onClicked: {
                                const chatId = String(SelectedGroup.adminChatId)
                                const userId = String(exemptRow.modelData.user_id)
                                if (!DB.removeMemberRole(chatId, userId, "exempt"))
                                    Toasts.error("کاربر ویژه حذف نشد")
                                section.admin.loadExemptList()
                            }
                        }
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: exemptView.count === 0
                text: "هیچ کاربر ویژه‌ای تعریف نشده"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.muted
            }
        }
    }

    Card {
        title: "پیام‌های خودکار"
        iconName: "emoji_message"

        SettingSwitchRow {
            id: welcomeRow
            control.objectName: "welcomeSwitch"
            objectName: "welcomeRow"
            text: "پیام خوش‌آمد (اولین پیام کاربر):"
            control.enabled: section.canEdit
            onToggled: section.switched(welcomeRow, "welcome_enabled")
        }

        AppTextArea {
            id: welcomeTextArea
            objectName: "welcomeTextArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            placeholderText: "سلام {name} خوش آمدی! 🎉"
        }

        HintText {
            small: true
            text: " از {name} برای نام کاربر استفاده کنید"
        }

        AppButton {
            objectName: "saveWelcomeButton"
            text: "ذخیره پیام خوش‌آمد"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["welcome_text", welcomeTextArea.text]], "پیام خوش‌آمد ذخیره شد")
        }

        Divider {}

        SettingSwitchRow {
            id: goodbyeRow
            control.objectName: "goodbyeSwitch"
            objectName: "goodbyeRow"
            text: "پیام خداحافظی (هنگام بن):"
            control.enabled: section.canEdit
            onToggled: section.switched(goodbyeRow, "goodbye_enabled")
        }

        AppTextArea {
            id: goodbyeTextArea
            objectName: "goodbyeTextArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            // Isolated, the placeholder name leaves the line right to left, as its Persian reads.
            placeholderText: PersianText.isolate("{name}") + " از گروه اخراج شد. 👋"
        }

        AppButton {
            objectName: "saveGoodbyeButton"
            text: "ذخیره پیام خداحافظی"
            iconName: "action_save"
            enabled: section.canEdit
            onClicked: section.save([["goodbye_text", goodbyeTextArea.text]], "پیام خداحافظی ذخیره شد")
        }
    }
}
