import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The status legend and the registered connections: search, the campaign pool and one card per
// account that matches the search.
ColumnLayout {
    id: list

    required property AccountsPageState page
    readonly property bool poolActive: Number(Accounts.selectedCampaignAccountId) === 0

    spacing: Theme.spacingMd

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 52
        radius: Theme.radiusMd
        color: Theme.surfaceMuted
        border.width: 1
        border.color: Theme.border

        RowLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: Theme.spacingSm

            Label {
                Layout.fillWidth: true
                text: "وضعیت اتصال\u200cها"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                font.bold: true
                horizontalAlignment: Text.AlignLeft
            }
            AppStatusBadge { text: "متصل"; foregroundColor: Theme.successText }
            AppStatusBadge { text: "در حال بررسی"; foregroundColor: Theme.warningText }
            AppStatusBadge { text: "خطا"; foregroundColor: Theme.danger }
        }
    }

    Card {
        Layout.fillWidth: true
        title: "اتصال\u200cهای ثبت\u200cشده"
        accentColor: Theme.primary
        contentSpacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppTextField {
                objectName: "accountSearchField"
                Layout.fillWidth: true
                placeholderText: "جست\u200cوجو بر اساس نام، شناسه یا وضعیت"
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "جست\u200cوجوی اتصال\u200cها"
                text: list.page.accountSearch
                onTextChanged: if (list.page.accountSearch !== text) list.page.accountSearch = text
            }
            Label {
                objectName: "accountCount"
                text: list.page.faNumber(list.page.visibleRows.length) + " از " + list.page.faNumber(list.page.rows.length)
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }
            AppButton {
                objectName: "campaignPoolButton"
                Layout.fillWidth: false
                text: list.poolActive ? "استخر اتصالات فعال" : "استفاده از استخر اتصالات"
                iconName: "action_campaign"
                btnColor: list.poolActive ? Theme.success : Theme.surface
                onClicked: list.page.selectCampaignAccount(0)
            }
        }

        Label {
            objectName: "accountsReadError"
            Layout.fillWidth: true
            visible: list.page.rowsError !== ""
            text: list.page.rowsError
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        GridLayout {
            Layout.fillWidth: true
            columns: list.page.wide ? 2 : 1
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            Repeater {
                objectName: "accountCards"
                model: list.page.visibleModel

                delegate: AccountCard {
                    page: list.page
                    Layout.fillWidth: true
                    // Equal columns whatever each card shows: a card's name, status or error
                    // arriving never moves the line between the two.
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                }
            }
        }

        ColumnLayout {
            objectName: "accountsEmpty"
            Layout.fillWidth: true
            visible: list.page.rowsError === "" && list.page.rows.length === 0
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: "هنوز اتصالی ثبت نشده است"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }
            Label {
                Layout.fillWidth: true
                text: "برای افزودن ربات یا حساب شخصی از فرم\u200cهای بالای صفحه استفاده کنید."
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Label {
            objectName: "accountsNoMatch"
            Layout.fillWidth: true
            visible: list.page.rows.length > 0 && list.page.visibleRows.length === 0
            text: "اتصالی با این عبارت پیدا نشد."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
