import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Shipping policy, commission rules, refund requests and their review, and the audit log.
// The page only gathers input; every rule is the service's, whose refusals come back through
// the page's report.
ColumnLayout {
    id: section

    required property ShopPageState page
    readonly property bool shown: page.sectionContentReady && page.currentSection === 7
    readonly property var scopes: ["global", "category", "seller"]

    spacing: 14

    function saveShipping() {
        // The fields show 0 and no threshold until a profile has been read.
        if (!page.storeProfileLoaded) {
            page.report({ ok: false, error: "تنظیمات فعلی فروشگاه هنوز خوانده نشده است؛ پس از بروزرسانی دوباره ذخیره کنید." }, "")
            return
        }
        const threshold = shippingFreeField.text.trim() === "" ? -1 : ShopView.fieldNumber(shippingFreeField.text)
        const flat = ShopView.fieldNumber(shippingFlatField.text)
        // A mistyped amount would otherwise be stored as a free shipping of 0.
        if (!isFinite(flat) || !isFinite(threshold)) {
            page.report({ ok: false, error: "هزینه ارسال و آستانه ارسال رایگان باید عدد باشند." }, "")
            return
        }
        page.report(Shop.saveShippingPolicy(flat, threshold), "سیاست ارسال ذخیره شد.")
    }

    function saveRule() {
        const scope = scopes[commissionScopeField.currentIndex]
        const scopeId = scope === "global" ? 0 : ShopView.fieldNumber(commissionScopeIdField.text)
        const rate = ShopView.rateBps(commissionRateField.text)
        // A rate that does not read as a number would otherwise file a rule of 0 %.
        if (!isFinite(rate)) {
            page.report({ ok: false, error: "نرخ کمیسیون باید عدد باشد." }, "")
            return
        }
        const rule = { scope: scope, scopeId: isFinite(scopeId) ? scopeId : 0, rateBps: rate, priority: 0 }
        page.report(Shop.saveCommissionRule(rule), "قاعده کمیسیون ذخیره شد.")
    }

    function requestRefund() {
        const paymentId = ShopView.fieldNumber(refundPaymentIdField.text)
        const amount = ShopView.fieldNumber(refundAmountField.text)
        const answer = Shop.requestRefund(isFinite(paymentId) ? paymentId : 0, isFinite(amount) ? amount : 0,
                                          refundReasonField.text)
        if (answer && answer.ok === true) {
            refundPaymentIdField.text = ""
            refundAmountField.text = ""
            refundReasonField.text = ""
        }
        page.report(answer, "درخواست بازپرداخت ثبت شد.")
    }

    function reviewRefund(refundId, decision, reference) {
        const texts = { approved: "درخواست بازپرداخت تأیید شد.", rejected: "درخواست بازپرداخت رد شد.",
                        processed: "بازپرداخت به‌عنوان انجام‌شده ثبت شد." }
        page.report(Shop.reviewRefund(Number(refundId), decision, "local-store-owner", reference),
                    texts[decision])
    }

    component Explanation: Text {
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    component RefreshButton: AppButton {
        Layout.fillWidth: false
        Layout.preferredWidth: 130
        text: "بروزرسانی"
        iconName: "action_refresh"
        btnColor: Theme.surface
    }

    Card {
        Layout.fillWidth: true
        title: "سیاست هزینه ارسال"
        iconName: "shop_store"
        Explanation { text: "هزینه ثابت ارسال برای سفارش‌های دارای کالای فیزیکی؛ اگر مبلغ سبد به آستانه ارسال رایگان برسد، هزینه صفر می‌شود. مقدار آستانه را برای غیرفعال‌کردن ارسال رایگان خالی بگذارید." }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppTextField {
                id: shippingFlatField
                objectName: "shippingFlatField"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhDigitsOnly
                placeholderText: "هزینه ثابت ارسال"
                text: section.page.toPersianDigits(ShopView.number(section.page.profile.shippingFlatAmount))
            }
            AppTextField {
                id: shippingFreeField
                objectName: "shippingFreeField"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhDigitsOnly
                placeholderText: "آستانه ارسال رایگان (اختیاری)"
                text: typeof section.page.profile.shippingFreeThreshold === "number" && section.page.profile.shippingFreeThreshold >= 0
                      ? section.page.toPersianDigits(section.page.profile.shippingFreeThreshold) : ""
            }
            AppButton {
                objectName: "shippingSaveButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 150
                text: "ذخیره سیاست"
                iconName: "action_save"
                btnColor: Theme.primary
                onClicked: section.saveShipping()
            }
        }
        // The fields follow every newly loaded profile, replacing unsaved input.
        Connections {
            target: section.page
            function onProfileChanged() {
                const p = section.page.profile
                shippingFlatField.text = section.page.toPersianDigits(ShopView.number(p.shippingFlatAmount))
                shippingFreeField.text = typeof p.shippingFreeThreshold === "number" && p.shippingFreeThreshold >= 0
                                         ? section.page.toPersianDigits(p.shippingFreeThreshold) : ""
            }
        }
    }

    Card {
        Layout.fillWidth: true
        title: "قواعد کمیسیون فروشندگان"
        iconName: "emoji_chart"
        Explanation { text: "اولویت اعمال: قاعده فروشنده، سپس دسته‌بندی و در نهایت قاعده عمومی. نرخ در لحظه خرید روی قلم سفارش ذخیره می‌شود." }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppComboBox { id: commissionScopeField; objectName: "commissionScopeField"; Layout.preferredWidth: 145; model: ["عمومی", "دسته‌بندی", "فروشنده"] }
            AppTextField {
                id: commissionScopeIdField
                objectName: "commissionScopeIdField"
                Layout.preferredWidth: 100
                placeholderText: "شناسه"
                inputMethodHints: Qt.ImhDigitsOnly
                enabled: commissionScopeField.currentIndex !== 0
            }
            AppTextField { id: commissionRateField; objectName: "commissionRateField"; Layout.preferredWidth: 100; placeholderText: "درصد"; inputMethodHints: Qt.ImhFormattedNumbersOnly }
            AppButton { objectName: "commissionSaveButton"; text: "ثبت قاعده"; iconName: "action_add"; btnColor: Theme.primary; onClicked: section.saveRule() }
        }
        Repeater {
            model: section.shown ? section.page.commissionRuleRows : []
            delegate: Rectangle {
                id: ruleRow
                required property var modelData
                readonly property bool ruleActive: modelData.active === true
                objectName: "ruleRow_" + modelData.id
                Layout.fillWidth: true
                implicitHeight: 48
                radius: Theme.radiusMd
                color: Theme.surface
                border.color: Theme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 6
                    Text { objectName: "ruleText"; Layout.fillWidth: true; text: ShopView.commissionRuleText(ruleRow.modelData); font.family: Theme.fontFamily; font.pixelSize: 11; color: Theme.textColor }
                    AppButton {
                        objectName: "ruleToggleButton"
                        Layout.fillWidth: false
                        Layout.preferredWidth: 150
                        text: ruleRow.ruleActive ? "غیرفعال‌کردن" : "فعال‌کردن"
                        iconName: ruleRow.ruleActive ? "action_stop" : "action_play"
                        btnColor: ruleRow.ruleActive ? Theme.warning : Theme.success
                        onClicked: section.page.report(Shop.setCommissionRuleActive(Number(ruleRow.modelData.id), !ruleRow.ruleActive),
                                       "وضعیت قاعده تغییر کرد.")
                    }
                }
            }
        }
    }

    Card {
        Layout.fillWidth: true
        title: "ایجاد درخواست بازپرداخت"
        iconName: "action_reset"
        Explanation { text: "شماره پرداخت (در ردیف هر سفارش پس از «پرداخت #») و مبلغ را وارد کنید. درخواست ابتدا ثبت می‌شود و پس از تأیید مدیر و انجام واقعی انتقال وجه، شناسه تراکنش ثبت خواهد شد." }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppTextField { id: refundPaymentIdField; objectName: "refundPaymentIdField"; Layout.preferredWidth: 120; placeholderText: "شماره پرداخت (#)"; inputMethodHints: Qt.ImhDigitsOnly }
            AppTextField { id: refundAmountField; objectName: "refundAmountField"; Layout.preferredWidth: 150; placeholderText: "مبلغ بازپرداخت"; inputMethodHints: Qt.ImhDigitsOnly }
            AppTextField { id: refundReasonField; objectName: "refundReasonField"; Layout.fillWidth: true; placeholderText: "علت بازپرداخت" }
            AppButton { objectName: "refundRequestButton"; Layout.fillWidth: false; Layout.preferredWidth: 140; text: "ثبت درخواست"; iconName: "action_add"; btnColor: Theme.primary; onClicked: section.requestRefund() }
        }
    }

    Card {
        Layout.fillWidth: true
        title: "درخواست‌های بازپرداخت"
        iconName: "action_history"
        RowLayout {
            Layout.fillWidth: true
            Explanation { text: "بازپرداخت واقعی وجه باید خارج از این برنامه در بانک یا درگاه انجام شود؛ پس از انجام، شناسه تراکنش را ثبت کنید." }
            RefreshButton { onClicked: section.page.refundRows = Shop.refunds("") }
        }
        Repeater {
            model: section.shown ? section.page.refundRows : []
            delegate: ShopRefundRow {
                required property var modelData
                Layout.fillWidth: true
                refund: modelData
                page: section.page
                onReviewRequested: (refundId, decision, reference) => section.reviewRefund(refundId, decision, reference)
            }
        }
        Text {
            visible: section.page.refundRows.length === 0
            text: "درخواستی برای بازپرداخت ثبت نشده است."
            font.family: Theme.fontFamily
            color: Theme.textMuted
        }
    }

    Card {
        Layout.fillWidth: true
        title: "تاریخچه عملیات مدیریتی فروشگاه"
        iconName: "action_history"
        RowLayout {
            Layout.fillWidth: true
            Explanation { text: "۱۰۰ رویداد آخر برای پی‌گیری تغییرات مهم مدیریتی" }
            RefreshButton { onClicked: section.page.auditRows = Shop.auditLog(100) }
        }
        Repeater {
            model: section.shown ? section.page.auditRows : []
            delegate: RowLayout {
                id: auditRow
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: 42
                Text {
                    Layout.fillWidth: true
                    text: ShopView.text(auditRow.modelData.action) + " · " + ShopView.text(auditRow.modelData.entityType) + " #"
                          + section.page.toPersianDigits(auditRow.modelData.entityId) + " · عامل: " + ShopView.text(auditRow.modelData.actorId)
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textColor
                    elide: Text.ElideRight
                }
                Text {
                    text: section.page.toPersianDigits(ShopView.localDateTime(auditRow.modelData.createdAt))
                    font.family: Theme.fontFamily
                    font.pixelSize: 9
                    color: Theme.textMuted
                }
            }
        }
    }
}
