import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The resources a digital product delivers to its buyers, edited as one ordered list and
// saved in one call that replaces the stored list.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property ShopPageState page
    readonly property Item host: Overlay.overlay
    readonly property var contentTypes: [["video", "فیلم آموزشی"], ["file", "فایل دانلودی"], ["lesson", "درس"],
                                         ["link", "لینک"], ["other", "سایر"]]
    readonly property int limit: 100
    property alias resourcesModel: digitalResourcesModel
    // The stored list could not be read: saving would replace it with what the editor shows.
    property bool loadFailed: false

    modal: true
    width: Math.min(760, (host ? host.width : 792) - 32)
    height: Math.min(680, (host ? host.height : 712) - 32)
    dialogIcon: "shop_products"
    title: "مدیریت محتوای دیجیتال"
    standardButtons: Dialog.NoButton

    ListModel { id: digitalResourcesModel }

    function openFor(productId, productTitle) {
        page.digitalEditorProductId = Number(productId)
        title = "محتوای دیجیتال: " + productTitle
        loadDigitalResources(productId)
        open()
    }

    function loadDigitalResources(productId) {
        digitalResourcesModel.clear()
        const answer = Shop.readDigitalDeliveryItems(Number(productId))
        loadFailed = !answer || answer.ok !== true || !Array.isArray(answer.items)
        if (loadFailed) {
            page.setStatus(answer && answer.error ? String(answer.error) : "خواندن منابع دیجیتال ناموفق بود.", Theme.danger)
            return
        }
        answer.items.forEach(function(item) {
            digitalResourcesModel.append({ contentType: ShopView.text(item.contentType) !== "" ? item.contentType : "video",
                                           title: ShopView.text(item.title), description: ShopView.text(item.description),
                                           url: ShopView.text(item.url), active: item.active !== false })
        })
    }

    function addResource(type) {
        if (digitalResourcesModel.count < limit)
            digitalResourcesModel.append({ contentType: type, title: "", description: "", url: "", active: true })
    }

    function saveDigitalResources() {
        if (loadFailed) {
            page.setStatus("منابع فعلی این محصول خوانده نشد؛ تا خوانده نشوند ذخیره انجام نمی‌شود تا منابع ثبت‌شده پاک نشوند.",
                           Theme.danger)
            return
        }
        const items = []
        for (let i = 0; i < digitalResourcesModel.count; ++i) {
            const r = digitalResourcesModel.get(i)
            items.push({ contentType: r.contentType, title: r.title, description: r.description, url: r.url, active: r.active })
        }
        const answer = Shop.saveDigitalDeliveryItems(page.digitalEditorProductId, items)
        if (answer && answer.ok === true) {
            page.setStatus("محتوای دیجیتال ذخیره شد (" + page.toPersianDigits(ShopView.number(answer.savedCount)) + " منبع).",
                           Theme.success)
            close()
            return
        }
        page.setStatus(answer && answer.error ? String(answer.error) : "ذخیره محتوای دیجیتال ناموفق بود.", Theme.danger)
    }

    function typeIndex(type) {
        for (let i = 0; i < contentTypes.length; ++i)
            if (contentTypes[i][0] === type)
                return i
        return 0
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: "برای هر فیلم، فایل، درس یا لینک یک ردیف بسازید. در پکیج‌های آموزشی می‌توانید چندین منبع اضافه و ترتیب آن‌ها را تنظیم کنید."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "digitalCountText"
                Layout.fillWidth: true
                text: "منابع ثبت‌شده: " + dialog.page.toPersianDigits(digitalResourcesModel.count)
                font.family: Theme.fontFamily
                color: Theme.textColor
            }
            AppButton { objectName: "addVideoButton"; Layout.fillWidth: false; Layout.preferredWidth: 130; text: "افزودن فیلم"; iconName: "action_add"; btnColor: Theme.primary; enabled: digitalResourcesModel.count < dialog.limit; onClicked: dialog.addResource("video") }
            AppButton { objectName: "addFileButton"; Layout.fillWidth: false; Layout.preferredWidth: 130; text: "افزودن فایل"; iconName: "action_add"; btnColor: Theme.surface; enabled: digitalResourcesModel.count < dialog.limit; onClicked: dialog.addResource("file") }
            AppButton { objectName: "addLinkButton"; Layout.fillWidth: false; Layout.preferredWidth: 130; text: "افزودن لینک"; iconName: "action_link"; btnColor: Theme.surface; enabled: digitalResourcesModel.count < dialog.limit; onClicked: dialog.addResource("link") }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }

        ListView {
            id: resourceList
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            clip: true
            spacing: 8
            model: digitalResourcesModel
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: resource
                required property int index
                required property string contentType
                required property string title
                required property string description
                required property string url
                required property bool active
                width: resourceList.width
                implicitHeight: editor.implicitHeight + 20
                radius: 9
                color: Theme.surface
                border.color: Theme.border
                ColumnLayout {
                    id: editor
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 10
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Text { Layout.fillWidth: true; text: "منبع " + dialog.page.toPersianDigits(resource.index + 1); font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
                        AppCheckBox { text: "فعال"; checked: resource.active; onToggled: digitalResourcesModel.setProperty(resource.index, "active", checked) }
                        AppButton { Layout.fillWidth: false; Layout.preferredWidth: 90; text: "حذف"; iconName: "action_delete"; btnColor: Theme.danger; onClicked: digitalResourcesModel.remove(resource.index) }
                        AppButton { Layout.fillWidth: false; Layout.preferredWidth: 60; text: "↑"; iconName: "action_import"; btnColor: Theme.surface; enabled: resource.index > 0; onClicked: digitalResourcesModel.move(resource.index, resource.index - 1, 1) }
                        AppButton { Layout.fillWidth: false; Layout.preferredWidth: 50; text: ""; iconName: "action_import"; btnColor: Theme.surface; enabled: resource.index < digitalResourcesModel.count - 1; onClicked: digitalResourcesModel.move(resource.index, resource.index + 1, 1) }
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        model: dialog.contentTypes.map(function(entry) { return entry[1] })
                        currentIndex: dialog.typeIndex(resource.contentType)
                        onActivated: function(i) { digitalResourcesModel.setProperty(resource.index, "contentType", dialog.contentTypes[i][0]) }
                    }
                    AppTextField {
                        Layout.fillWidth: true
                        placeholderText: "عنوان منبع، مثلاً فصل اول - جلسه اول"
                        text: resource.title
                        onTextEdited: digitalResourcesModel.setProperty(resource.index, "title", text)
                    }
                    AppTextArea {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 58
                        wrapMode: TextEdit.Wrap
                        placeholderText: "توضیحات این فیلم، فایل یا درس"
                        text: resource.description
                        onTextChanged: if (text !== resource.description) digitalResourcesModel.setProperty(resource.index, "description", text)
                    }
                    AppTextField {
                        Layout.fillWidth: true
                        placeholderText: "نشانی HTTPS منبع"
                        text: resource.url
                        onTextEdited: digitalResourcesModel.setProperty(resource.index, "url", text)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text { Layout.fillWidth: true; text: "حداکثر ۱۰۰ منبع برای هر محصول · نشانی‌ها باید HTTPS باشند."; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.textMuted }
            AppButton { Layout.fillWidth: false; Layout.preferredWidth: 110; text: "انصراف"; iconName: "action_close"; btnColor: Theme.surface; onClicked: dialog.close() }
            AppButton { id: saveButton; objectName: "digitalSaveButton"; Layout.fillWidth: false; Layout.preferredWidth: 170; text: "ذخیره همه منابع"; iconName: "action_save"; btnColor: Theme.primary; enabled: !dialog.loadFailed; onClicked: dialog.saveDigitalResources() }
        }
    }
}
