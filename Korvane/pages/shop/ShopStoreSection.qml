import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The store's identity as the shop bot shows it, and a preview of the bot's menu.
Card {
    id: section

    required property ShopPageState page
    readonly property string themeKey: ShopView.text(page.profile.themeKey)
    readonly property string storeName: ShopView.text(page.profile.storeName) !== "" ? page.profile.storeName : "فروشگاه من"
    readonly property string welcome: ShopView.text(page.profile.welcomeText) !== "" ? page.profile.welcomeText
                                                                                      : "به فروشگاه ما خوش آمدید"

    title: "هویت و ظاهر فروشگاه من"

    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        Rectangle {
            Layout.preferredWidth: 92
            Layout.preferredHeight: 92
            radius: 24
            border.color: Theme.storeBadgeBorder
            gradient: Gradient {
                GradientStop { position: 0; color: ShopView.badgeTop(section.themeKey) }
                GradientStop { position: 1; color: Theme.storeBadgeGradientEnd }
            }
            AppIcon { anchors.centerIn: parent; iconName: "shop_store"; whiteIcon: true; iconSize: 38 }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Text {
                objectName: "storeNameText"
                Layout.fillWidth: true
                text: section.storeName
                font.family: Theme.fontFamily
                font.bold: true
                font.pixelSize: 17
                color: Theme.textColor
                elide: Text.ElideRight
            }
            Text { Layout.fillWidth: true; text: section.welcome; font.family: Theme.fontFamily; font.pixelSize: 11; color: Theme.textSecondary; wrapMode: Text.Wrap }
            Text {
                objectName: "storeStateText"
                text: section.page.storeEnabled ? "فروشگاه در حالت فعال تنظیم شده است" : "فروشگاه هنوز فعال نشده است"
                color: section.page.storeEnabled ? Theme.successText : Theme.warningText
                font.family: Theme.fontFamily
                font.pixelSize: 10
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: "اطلاعات و هویت بصری در پایگاه داده محلی همین سیستم ذخیره می‌شود."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
            wrapMode: Text.Wrap
        }
        AppButton {
            objectName: "customiseStoreButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 220
            text: "شخصی‌سازی فروشگاه"
            iconName: "action_reset"
            btnColor: Theme.primary
            onClicked: section.page.openProfileDialog()
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 150
        radius: 18
        clip: true
        border.color: Theme.storePreviewBorder
        gradient: Gradient {
            GradientStop { position: 0; color: ShopView.previewTop(section.themeKey) }
            GradientStop { position: 1; color: Theme.storePreviewGradientEnd }
        }
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 14
            Text { text: section.storeName; font.family: Theme.fontFamily; font.bold: true; font.pixelSize: 18; color: Theme.textOnAccent }
            Text { Layout.fillWidth: true; text: section.welcome; font.family: Theme.fontFamily; font.pixelSize: 11; color: Theme.textOnAccentSecondary; wrapMode: Text.Wrap }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: ["مشاهده محصولات", "سبد خرید", "پشتیبانی"]
                    delegate: Rectangle {
                        required property string modelData
                        Layout.fillWidth: true
                        implicitHeight: 34
                        radius: 11
                        color: Theme.storePreviewChip
                        border.color: Theme.storePreviewBorder
                        Text { anchors.centerIn: parent; text: parent.modelData; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.textOnAccent }
                    }
                }
            }
        }
    }
}
