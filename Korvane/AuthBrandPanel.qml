import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// The branding side of the login card: the brand tile, welcome, tagline and footer on the brand
// colour, with two decorative circles cut by the panel's edge.
Rectangle {
    id: panel

    readonly property color brandColor: Theme.brandSurface

    color: brandColor
    clip: true

    Rectangle {
        x: -160
        y: -170
        width: 360
        height: 360
        radius: 180
        color: Theme.brandCircleLarge
        opacity: 0.45
    }

    Rectangle {
        x: panel.width - 110
        y: panel.height - 180
        width: 300
        height: 300
        radius: 150
        color: Theme.brandCircleSmall
        opacity: 0.30
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 34
        spacing: 16

        Item { Layout.fillHeight: true }

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 82
            Layout.preferredHeight: 82
            radius: 25
            color: Theme.brandTile

            AppIcon {
                objectName: "brandIcon"
                anchors.centerIn: parent
                iconName: "app_brand"
                fallbackText: "V"
                iconColor: panel.brandColor
                fallbackColor: panel.brandColor
                iconSize: 58
                preserveColors: true
            }
        }

        Label {
            Layout.fillWidth: true
            text: "خوش آمدید"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 25
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }

        Label {
            Layout.fillWidth: true
            text: "مدیریت یکپارچه ربات، حساب‌ها، کمپین‌ها و فروشگاه روبیکا"
            color: Theme.textOnBrand
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.brandDivider
            opacity: 0.55
        }

        Label {
            Layout.fillWidth: true
            text: "دسترسی شما با حساب کاربری محافظت می‌شود. برای ادامه، اطلاعات حساب خود را وارد کنید."
            color: Theme.textOnBrand
            font.family: Theme.fontFamily
            font.pixelSize: 11
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Item { Layout.fillHeight: true }

        Label {
            Layout.fillWidth: true
            text: "Velmora  •  محیط امن مدیریت"
            color: Theme.textOnBrandFaint
            font.family: Theme.fontFamily
            font.pixelSize: 10
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
