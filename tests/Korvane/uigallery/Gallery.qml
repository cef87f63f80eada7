import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A page of the shared controls, laid out like the main window (title bar, sidebar, page).
Rectangle {
    id: gallery
    width: 1200
    height: 900
    color: Theme.background
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    property alias toast: toastHost
    property alias confirm: confirmDialog

    QtObject {
        id: fakeWindow
        property string title: "Velmora"
        property int visibility: Window.Windowed
        property bool compactSidebar: false
        property bool shopMenuExpanded: true
        property int pendingShopSection: 0
        property string appVersion: "1.0.4"
        function startSystemMove() {}
        function startSystemResize(edges) {}
        function showNormal() {}
        function showMaximized() {}
        function showMinimized() {}
        function close() {}
    }
    PageNavigation { id: navigation; currentPage: Pages.Shop }
    ShopPageState { id: fakeShop; attentionOrderCount: 7 }

    WindowTitleBar { id: titleBar; width: parent.width; targetWindow: fakeWindow }

    Item {
        id: shell
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        LayoutMirroring.enabled: false

        MainSidebar { id: sidebar; shopMenuExpanded: true; appVersion: "1.0.4"; operatorName: "admin"; navigation: navigation; shopAdminPageRef: fakeShop }

        Item {
            id: contentHost
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: sidebar.left
            anchors.bottomMargin: Theme.spacingMd
            clip: true
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            TabPage {
                anchors.fill: parent

                Card {
                    title: "دکمهها"
                    subtitle: "نقش‌های رنگی، حالت مشغول و غیرفعال"
                    iconName: "action_play"

                    GridLayout {
                        Layout.fillWidth: true
                        columns: 4
                        columnSpacing: Theme.spacingSm
                        rowSpacing: Theme.spacingSm
                        AppButton { text: "ذخیره"; iconName: "action_save" }
                        AppButton { text: "تأیید"; iconName: "action_check"; btnColor: Theme.success }
                        AppButton { text: "هشدار"; iconName: "action_warn"; btnColor: Theme.warning }
                        AppButton { text: "حذف"; iconName: "action_delete"; btnColor: Theme.danger }
                        AppButton { text: "انصراف"; iconName: "action_remove"; btnColor: Theme.muted }
                        AppButton { text: "مشغول"; busy: true; busyText: "در حال ارسال"; enabled: false }
                        AppButton { text: "غیرفعال"; iconName: "action_send"; enabled: false }
                        AppButton { text: "پاک کردن"; btnColor: Theme.dangerLight; fallbackText: "\u00D7" }
                    }

                    RowLayout {
                        spacing: Theme.spacingSm
                        IconButton { iconName: "action_refresh"; tooltip: "تازه کردن" }
                        IconButton { iconName: "action_copy"; baseColor: "transparent" }
                        IconButton { iconName: "action_edit"; baseColor: Theme.primary; iconColor: "white" }
                        IconButton { iconName: "action_delete"; enabled: false }
                        IconButton {}
                        AppStatusBadge { text: "فعال"; backgroundColor: Theme.successLight; foregroundColor: Theme.successText }
                        AppStatusBadge { text: "در انتظار"; backgroundColor: Theme.warningLight; foregroundColor: Theme.warningText }
                        AppStatusBadge { text: "مسدود"; backgroundColor: Theme.dangerLight; foregroundColor: Theme.dangerText }
                        AppStatusBadge { text: "پیش‌فرض" }
                    }
                }

                Card {
                    title: "ورودیها"
                    compactHeader: true
                    accentColor: Theme.success

                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: Theme.spacingMd
                        AppTextField { Layout.fillWidth: true; placeholderText: "توکن ربات" }
                        AppTextField { Layout.fillWidth: true; text: "g0AbCdEf12"; enabled: false }
                        AppComboBox { Layout.fillWidth: true; model: ["همه گروهها", "گروه اول", "گروه دوم"] }
                        AppComboBox { Layout.fillWidth: true; model: ["غیرفعال"]; enabled: false }
                        AppTextArea { Layout.fillWidth: true; Layout.columnSpan: 2; text: "متن چندخطی\nخط دوم" }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacingLg

                    EmptyState {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 220
                        iconName: "emoji_chart"
                        title: "دادهای برای نمایش نیست"
                        subtitle: "پس از شروع ربات آمار اینجا دیده می‌شود"
                    }

                    Card {
                        Layout.preferredWidth: 380
                        title: "نمادها"
                        iconName: "tab_members"
                        accentColor: Theme.warning

                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            Repeater {
                                model: ["action_add", "action_ban", "emoji_bell", "emoji_gift", "tab_backup",
                                        "shop_orders", "campaign_send", "auth_key", "rank_gold", "rank_silver",
                                        "rank_bronze", "role_owner", "lock_on", "action_sun", "action_moon",
                                        "metric_net", "account_connections", "emoji_trophy"]
                                delegate: AppIcon { required property string modelData; iconName: modelData; iconSize: 24 }
                            }
                            AppIcon { fallbackText: "\u2713"; iconSize: 24 }
                            AppIcon { fallbackText: "AB"; iconSize: 24; fallbackColor: Theme.primarySoft; iconColor: Theme.primary }
                        }
                    }
                }
            }

            LoadingOverlay {
                loading: true
                modal: false
                compact: true
                anchors.fill: undefined
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 400
                height: 140
                message: "در حال بارگذاری صفحه"
                detail: "نمونه فشرده و غیرمودال"
            }
        }
    }

    ToastHost {
        id: toastHost
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
    }

    ConfirmDialog { id: confirmDialog }
}
