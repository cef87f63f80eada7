import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The saved contact groups: search, import of phone numbers into the target group, and per
// group viewing its members, selecting or unselecting it for the draft campaign, editing and
// deleting the definition (its contacts stay).
Rectangle {
    id: manager

    required property CampaignPageState page
    // The audience sources, which say whether a group's phone import may start.
    required property CampaignAudienceController audience

    readonly property var groups: page ? page.contactGroupRows : []
    readonly property bool draftSelected: page !== null && Number(page.selectedCampaign) > 0
                                          && page.selectedCampaignStatus() === "draft"

    objectName: "contactGroupsManager"
    Layout.fillWidth: true
    implicitHeight: groupManagerColumn.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.surfaceRaised
    border.color: Theme.border

    function viewMembers(group) {
        page.contactGroupFilterId = Number(group.id)
        page.contactPage = 0
        page.activeSection = "list"
        page.reloadRequested()
    }

    function selectForCampaign(group) {
        page.selectedContactGroupId = Number(group.id)
        page.contactGroupActivateRequested(group)
    }

    ColumnLayout {
        id: groupManagerColumn
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppIcon {
                Layout.preferredWidth: 22
                iconName: "campaign_audience"
                iconSize: 20
                iconColor: Theme.primary
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
                color: Theme.textColor
                text: "گروه\u200Cهای مخاطبان"
            }

            AppButton {
                objectName: "newContactGroupButton"
                Layout.fillWidth: false
                text: "گروه جدید"
                iconName: "action_add"
                labelColor: Theme.textOnPrimary
                onClicked: manager.page.contactGroupNewRequested()
            }
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            text: "شماره\u200Cها را یک\u200Cبار در گروه ذخیره کنید و بعد هر گروه یا چند گروه را مستقیماً برای کمپین انتخاب کنید. حذف گروه، مخاطبان را حذف نمی\u200Cکند."
        }

        GridLayout {
            Layout.fillWidth: true
            columns: width >= 820 ? 2 : 1
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            AppTextField {
                id: contactGroupSearchField
                objectName: "contactGroupSearchField"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                placeholderText: "جستجوی گروه بر اساس نام، توضیح یا برچسب"
                text: manager.page ? manager.page.contactGroupSearch : ""
                onTextEdited: {
                    manager.page.contactGroupSearch = text
                    manager.page.contactGroupSearchRequested()
                }
            }

            AppButton {
                objectName: "groupPhoneImportButton"
                Layout.fillWidth: true
                text: "ورود شماره\u200Cها به گروه انتخاب\u200Cشده"
                iconName: "action_load"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                enabled: manager.page !== null && Number(manager.page.selectedContactGroupId) > 0
                         && !manager.page.groupPhoneImportBusy
                onClicked: {
                    const refusal = manager.audience.groupImportRefusal()
                    if (refusal !== "") {
                        manager.page.notice = refusal
                        manager.page.noticeColor = Theme.dangerText
                    } else {
                        manager.page.openPageDialog("groupPhoneImportDialog")
                    }
                }
            }
        }

        // Says why the import button waits: no group is the target yet.
        Text {
            objectName: "groupTargetHint"
            Layout.fillWidth: true
            visible: manager.page !== null && manager.groups.length > 0
                     && !(Number(manager.page.selectedContactGroupId) > 0)
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.warningText
            text: "گروه مقصد انتخاب نشده است؛ روی کارت یک گروه بزنید تا ورود شماره\u200Cها و افزودن مخاطبان به آن گروه ممکن شود."
        }

        LoadingStrip {
            objectName: "contactGroupsLoading"
            shown: manager.page !== null && manager.page.contactGroupListLoading
            stripHeight: 54
            text: "در حال بارگذاری گروه\u200Cهای ذخیره\u200Cشده..."
        }

        Repeater {
            model: manager.groups

            Rectangle {
                id: card
                required property var modelData
                readonly property bool target: manager.page !== null
                                               && Number(modelData.id) === Number(manager.page.selectedContactGroupId)
                objectName: "contactGroupCard"
                Layout.fillWidth: true
                implicitHeight: groupCardColumn.implicitHeight + 18
                radius: Theme.radiusMd
                color: target ? Theme.primaryLight : Theme.surfaceMuted
                border.color: target ? Theme.primary : Theme.border

                // A click on the card (not on one of its buttons) makes the group the target.
                MouseArea {
                    objectName: "contactGroupCardArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: manager.page.selectedContactGroupId = Number(card.modelData.id)
                }

                ColumnLayout {
                    id: groupCardColumn
                    anchors.fill: parent
                    anchors.margins: 9
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        Rectangle {
                            Layout.preferredWidth: 36
                            Layout.preferredHeight: 36
                            radius: 11
                            color: Theme.primary

                            AppIcon {
                                anchors.centerIn: parent
                                iconName: "campaign_audience"
                                iconSize: 19
                                iconColor: Theme.textOnPrimary
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0

                            Text {
                                objectName: "groupName"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                font.family: Theme.fontFamily
                                font.bold: true
                                color: Theme.textColor
                                text: String(card.modelData.name || "") !== "" ? String(card.modelData.name) : "بدون نام"
                            }

                            Text {
                                objectName: "groupDescription"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideLeft
                                font.family: Theme.fontFamily
                                color: Theme.textSecondary
                                text: String(card.modelData.description || "") !== "" ? String(card.modelData.description) : "بدون توضیح"
                            }
                        }

                        Text {
                            objectName: "groupTotal"
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: Theme.primary
                            text: manager.page.faNumber(Wizard.num(card.modelData.total)) + " عضو"
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10

                        Text {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            horizontalAlignment: Text.AlignLeft
                            font.family: Theme.fontFamily
                            color: Theme.textSecondary
                            text: "قابل استفاده: " + manager.page.faNumber(Wizard.num(card.modelData.available))
                        }

                        Text {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            horizontalAlignment: Text.AlignLeft
                            font.family: Theme.fontFamily
                            color: Theme.successText
                            text: "انتخاب\u200Cشده: " + manager.page.faNumber(Wizard.num(card.modelData.selected))
                        }

                        Text {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            horizontalAlignment: Text.AlignLeft
                            elide: Text.ElideLeft
                            font.family: Theme.fontFamily
                            color: Theme.textMuted
                            text: String(card.modelData.tags || "")
                        }
                    }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: Wizard.columnsFor(width, [[900, 4], [620, 2]])
                        columnSpacing: 6
                        rowSpacing: 6

                        AppButton {
                            objectName: "viewGroupMembersButton"
                            Layout.fillWidth: true
                            text: "مشاهده اعضا"
                            iconName: "action_search"
                            btnColor: Theme.surface
                            onClicked: manager.viewMembers(card.modelData)
                        }

                        AppButton {
                            objectName: "selectGroupButton"
                            Layout.fillWidth: true
                            text: "انتخاب برای کمپین"
                            iconName: "action_check"
                            labelColor: Theme.textOnPrimary
                            enabled: manager.draftSelected
                            onClicked: manager.selectForCampaign(card.modelData)
                        }

                        AppButton {
                            objectName: "unselectGroupButton"
                            Layout.fillWidth: true
                            text: "لغو انتخاب"
                            iconName: "action_stop"
                            btnColor: Theme.surface
                            enabled: manager.draftSelected && Wizard.num(card.modelData.selected) > 0
                            onClicked: manager.page.contactGroupDeactivateRequested(card.modelData)
                        }

                        AppButton {
                            objectName: "editGroupButton"
                            Layout.fillWidth: true
                            text: "ویرایش"
                            iconName: "action_edit"
                            btnColor: Theme.surface
                            onClicked: manager.page.contactGroupEditRequested(card.modelData)
                        }

                        AppButton {
                            objectName: "deleteGroupButton"
                            Layout.fillWidth: true
                            text: "حذف گروه"
                            iconName: "action_delete"
                            btnColor: Theme.dangerLight
                            labelColor: Theme.dangerText
                            onClicked: manager.page.contactGroupDeleteRequested(card.modelData)
                        }
                    }
                }
            }
        }

        EmptyState {
            objectName: "contactGroupsEmpty"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? implicitHeight : 0
            visible: manager.page !== null && !manager.page.contactGroupListLoading && manager.groups.length === 0
            iconName: "campaign_audience"
            title: "هنوز گروهی ساخته نشده است"
            subtitle: "یک گروه بسازید، سپس شماره\u200Cها را با TXT، CSV یا VCF وارد کنید."
        }
    }
}
