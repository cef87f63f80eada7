.pragma library

.import "PersianDigits.js" as PersianDigits
.import "PersianText.js" as PersianText

// Pure helpers of the shop page: answers read from JSON text, digits, paging cursors and the
// texts that the page derives from rows. Nothing here touches the service.

// The parsed value of jsonText, or fallbackValue for a missing, empty, null or broken text.
function parseShopJson(jsonText, fallbackValue) {
    const text = (jsonText === undefined || jsonText === null) ? "" : String(jsonText)
    let parsed
    try {
        parsed = JSON.parse(text)
    } catch (error) {
        console.error("[Shop] invalid JSON response:", error)
        return fallbackValue
    }
    return parsed === null ? fallbackValue : parsed
}

function toPersianDigits(value) {
    return PersianDigits.toPersianDigits(value)
}

// The text of value with Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits
// written as 0 to 9.
function normalizeDigits(value) {
    if (value === undefined || value === null)
        return ""
    return String(value).replace(/[\u06F0-\u06F9\u0660-\u0669]/g, function(digit) {
        const code = digit.charCodeAt(0)
        return String(code >= 0x06F0 ? code - 0x06F0 : code - 0x0660)
    })
}

// A field's text read as a number the way the page reads amounts: digits made Latin, the
// Persian decimal separator as a point, blanks around ignored, an empty field 0, anything else
// that is not a number NaN.
function fieldNumber(text) {
    const normalized = normalizeDigits(text).replace(/\u066B/g, ".").trim()
    return normalized === "" ? 0 : Number(normalized)
}

function isWholeInRange(value, low, high) {
    return typeof value === "number" && isFinite(value) && Math.floor(value) === value
           && value >= low && value <= high
}

const maxSafeAmount = 9007199254740991

// Header of each section: icon, title, subtitle; anything outside 0..7 the store itself.
const sections = [
    ["shop_orders", "سفارش‌های فروشگاه", "مشاهده و مدیریت وضعیت سفارش‌ها و ارسال"],
    ["shop_payments", "پرداخت‌ها و رسیدها", "بررسی رسیدها و تأیید پرداخت‌های مشتریان"],
    ["tab_settings", "تنظیمات فروشگاه", "تنظیم هویت فروشگاه و اطلاعات کارت‌به‌کارت"],
    ["shop_products", "محصولات فروشگاه", "ثبت و مدیریت محصولات فیزیکی و دیجیتال"],
    ["shop_categories", "دسته‌بندی محصولات", "ساخت و مدیریت دسته‌بندی محصولات"],
    ["emoji_chart", "داشبورد و گزارش فروش", "عملکرد ۳۰ روز اخیر، دریافتی‌ها، سفارش‌ها و هشدار موجودی"],
    ["shop_products", "مدیریت موجودی کالا", "ثبت موجودی اولیه و اصلاح موجودی فیزیکی با سابقه گردش کالا"],
    ["tab_settings", "مالی، ارسال و بازپرداخت", "سیاست هزینه ارسال، قواعد کمیسیون و گردش بازپرداخت"]
]

function sectionHeader(section) {
    const entry = sections[section]
    if (entry === undefined)
        return { icon: "shop_store", title: "مدیریت فروشگاه", subtitle: "مدیریت فروشگاه" }
    return { icon: entry[0], title: entry[1], subtitle: entry[2] }
}

// The cursor history after paging forward from pageIndex to the page that cursor opens.
function historyAfterNext(history, pageIndex, cursor) {
    return history.slice(0, pageIndex + 1).concat([cursor])
}

const orderStatuses = [
    ["", "همه وضعیت‌ها"],
    ["pending_payment", "در انتظار پرداخت"],
    ["paid", "پرداخت‌شده"],
    ["processing", "در حال آماده‌سازی"],
    ["shipped", "ارسال‌شده"],
    ["completed", "تکمیل‌شده"],
    ["expired", "منقضی‌شده"],
    ["payment_failed", "پرداخت ناموفق"],
    ["refunded", "بازپرداخت‌شده"]
]

function orderStatusLabel(status) {
    for (let i = 1; i < orderStatuses.length; ++i)
        if (orderStatuses[i][0] === status)
            return orderStatuses[i][1]
    return String(status === undefined || status === null ? "" : status)
}

// A stored key by its Persian name in labels; a key without one as it stands.
function _label(labels, status) {
    const key = _text(status)
    return labels.hasOwnProperty(key) ? labels[key] : key
}

// The newest payment's status as the operator reads it; the service's own text (an order without
// payment) as it stands.
const paymentStatuses = {
    created: "در انتظار رسید",
    pending: "در انتظار پرداخت",
    submitted: "رسید در انتظار بررسی",
    verified: "تأییدشده",
    failed: "رسید ردشده",
    expired: "منقضی‌شده",
    refunded: "بازپرداخت‌شده"
}

function paymentStatusLabel(status) {
    return _label(paymentStatuses, status)
}

const refundStatuses = {
    requested: "درخواست‌شده",
    approved: "تأییدشده",
    processed: "انجام‌شده",
    rejected: "ردشده"
}

function refundStatusLabel(status) {
    return _label(refundStatuses, status)
}

function currencyName(code) {
    return _text(code) === "IRR" ? "ریال" : _text(code)
}

// An amount as a person reads it: Persian digits grouped by three with the Persian thousands
// separator, then the currency's name.
function amountText(amount, currencyCode) {
    const n = Math.trunc(_number(amount))
    const digits = String(Math.abs(n))
    let grouped = ""
    for (let i = 0; i < digits.length; ++i) {
        if (i > 0 && (digits.length - i) % 3 === 0)
            grouped += "\u066C"
        grouped += digits.charAt(i)
    }
    return toPersianDigits((n < 0 ? "-" : "") + grouped) + " " + currencyName(currencyCode)
}

// Each step as "key|title", in the order an order is prepared.
const fulfillmentStepDefinitions = [
    "received|دریافت سفارش",
    "preparing|آماده‌سازی کالا",
    "quality_check|کنترل کیفیت",
    "packaging|بسته‌بندی",
    "handed_to_carrier|تحویل به پست / شرکت حمل‌ونقل"
]

function stepKey(definition) {
    return String(definition).split("|")[0]
}

function stepTitle(definition) {
    return String(definition).split("|").slice(1).join("|")
}

// Whether the completed steps (JSON array text) hold the step; a broken text holds none.
function stepDone(stepsJson, key) {
    let steps
    try {
        steps = JSON.parse(stepsJson === undefined || stepsJson === null ? "[]" : String(stepsJson))
    } catch (error) {
        return false
    }
    if (!Array.isArray(steps))
        return false
    for (let i = 0; i < steps.length; ++i)
        if (steps[i] && steps[i].stepKey === key)
            return true
    return false
}

function _text(value) {
    return value === undefined || value === null ? "" : String(value)
}

function _orDash(value) {
    const text = _text(value)
    return text === "" ? "-" : text
}

function hasAddress(address) {
    return address !== null && typeof address === "object" && Object.keys(address).length > 0
}

function addressLine(address) {
    return "گیرنده: " + _orDash(address.recipientName) + "  ·  تلفن: " + _orDash(address.phone)
           + "  ·  استان: " + _orDash(address.province) + "  ·  شهر: " + _orDash(address.city)
           + "  ·  کدپستی: " + _orDash(address.postalCode) + "  ·  نشانی: " + _orDash(address.addressText)
}

// The first failed check of the store profile form, or "" when it passes.
function profileValidationError(storeName, bankName, cardText, holderText, shebaText) {
    const name = _text(storeName).trim()
    const bank = _text(bankName).trim()
    const card = normalizeDigits(cardText).replace(/[^0-9]/g, "")
    const holder = _text(holderText).trim()
    const sheba = normalizeDigits(shebaText).replace(/\s/g, "").toUpperCase()
    if (name === "")
        return "نام فروشگاه الزامی است."
    const started = bank !== "" || card !== "" || holder !== "" || sheba !== ""
    if (started && (bank === "" || card === "" || holder === ""))
        return "برای اطلاعات کارت‌به‌کارت، نام بانک، شماره کارت و نام صاحب کارت باید کامل وارد شوند."
    if (card !== "" && card.length !== 16)
        return "شماره کارت باید دقیقاً ۱۶ رقم باشد."
    if (sheba !== "" && !/^IR[0-9]{24}$/.test(sheba))
        return "شماره شبا باید با IR و سپس ۲۴ رقم وارد شود."
    return ""
}

const productStatuses = {
    draft: "پیش‌نویس",
    pending_review: "در انتظار بررسی",
    published: "منتشرشده",
    rejected: "ردشده",
    archived: "بایگانی‌شده"
}

function productStatusLabel(status) {
    return _label(productStatuses, status)
}

const sellerStatuses = {
    pending: "در انتظار بررسی",
    approved: "تأییدشده",
    rejected: "ردشده",
    suspended: "معلق"
}

function sellerStatusLabel(status) {
    return _label(sellerStatuses, status)
}

const themeKeys = ["midnight", "ocean", "violet", "emerald"]
// The themes as the operator chooses them, in the order of their keys.
const themeNames = ["شب", "اقیانوس", "بنفش", "زمرد"]

function badgeTop(themeKey) {
    switch (themeKey) {
    case "ocean": return "#0EA5E9"
    case "violet": return "#8B5CF6"
    case "emerald": return "#059669"
    default: return "#1E3A5F"
    }
}

function previewTop(themeKey) {
    switch (themeKey) {
    case "ocean": return "#0C4A6E"
    case "violet": return "#4C1D95"
    case "emerald": return "#064E3B"
    default: return "#18263A"
    }
}

function _number(value) {
    const n = Number(value)
    return value === undefined || value === null || !isFinite(n) ? 0 : n
}

function number(value) {
    return _number(value)
}

function text(value) {
    return _text(value)
}

// The report with each of its lists sure to be a list.
function withListsOfReport(report) {
    const keys = ["currencyTotals", "dailyRevenue", "outstandingTotals", "grossProfitTotals",
                  "bestSellers", "stockAlerts"]
    for (let i = 0; i < keys.length; ++i)
        if (!Array.isArray(report[keys[i]]))
            report[keys[i]] = []
    return report
}

const metricTiles = [
    ["کل سفارش‌ها", "ordersTotal", "همه وضعیت‌ها"],
    ["در انتظار پرداخت", "ordersPendingPayment", "نیازمند پی‌گیری"],
    ["آماده اقدام", "ordersToProcess", "پرداخت‌شده تا ارسال"],
    ["مشتریان", "customersTotal", "مشتریان یکتا"],
    ["محصولات منتشرشده", "productsPublished", "قابل فروش"],
    ["رسیدهای معوق", "receiptsPending", "نیازمند بررسی"],
    ["موجودی کم", "lowStockCount", "۵ عدد یا کمتر"],
    ["ناموجود", "outOfStockCount", "موجودی آزاد صفر"]
]

function metricRows(report) {
    return metricTiles.map(function(tile) {
        return { title: tile[0], value: _number(report[tile[1]]), hint: tile[2] }
    })
}

// The days charted: the currency of the first row only, its last 12 rows, and their maximum
// (at least 1).
function dailyRevenueChart(rows) {
    const currency = rows.length > 0 ? _text(rows[0].currencyCode) : ""
    const kept = rows.filter(function(row) { return _text(row.currencyCode) === currency }).slice(-12)
    let maximum = 1
    const days = kept.map(function(row) {
        const amount = _number(row.amount)
        if (amount > maximum)
            maximum = amount
        return { day: _text(row.day), amount: amount }
    })
    return { rows: days, maximum: maximum }
}

function barFraction(value, maximum, least) {
    return Math.max(least, maximum > 0 ? value / maximum : 0)
}

function localDateTime(seconds) {
    const d = new Date(Number(seconds) * 1000)
    const pad = function(n) { return n < 10 ? "0" + n : String(n) }
    return d.getFullYear() + "/" + pad(d.getMonth() + 1) + "/" + pad(d.getDate()) + " "
           + pad(d.getHours()) + ":" + pad(d.getMinutes())
}

// A commission rule as one line: scope, rate in percent with two decimals, priority.
function commissionRuleText(rule) {
    const scope = rule.scope === "global" ? "عمومی"
                : (rule.scope === "category" ? "دسته‌بندی #" : "فروشنده #") + _text(rule.scopeId)
    return toPersianDigits(scope + " · " + (_number(rule.rateBps) / 100).toFixed(2) + "% · اولویت "
                           + _number(rule.priority))
}

// Percent text to basis points, halves rounded up; NaN when it does not read as a number.
function rateBps(percentText) {
    return Math.round(fieldNumber(percentText) * 100)
}

// The attribute list with key set to value: an existing key (letter case ignored) keeps its
// spelling and takes the value, a new one is appended.
function withAttribute(list, key, value) {
    const out = list.slice()
    const lower = key.toLowerCase()
    for (let i = 0; i < out.length; ++i) {
        if (String(out[i].key).toLowerCase() === lower) {
            out[i] = { key: out[i].key, value: value }
            return out
        }
    }
    out.push({ key: key, value: value })
    return out
}

// The attribute pairs of a stored attributes text: { pairs, error } where error is the parse
// error's text, or "" (a text that is not an object gives no pairs and no error).
function attributePairs(attributesJson) {
    const text = _text(attributesJson)
    if (text === "")
        return { pairs: [], error: "" }
    let parsed
    try {
        parsed = JSON.parse(text)
    } catch (error) {
        return { pairs: [], error: String(error) }
    }
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed))
        return { pairs: [], error: "" }
    return { pairs: Object.keys(parsed).map(function(k) { return { key: k, value: _text(parsed[k]) } }),
             error: "" }
}

// The separator between the parts of a line of the orders section: two blanks, "·", two blanks.
const orderSeparator = "  \u00B7  "

// An order card's title line: its number and its customer's name.
function orderTitleLine(order) {
    return PersianText.rtlLine([_text(order.orderNumber), _text(order.customerName)], orderSeparator)
}

// An order card's amount line: its items (each "title × quantity", joined by "، ") and its total.
function orderAmountLine(order) {
    const summary = _text(order.itemsSummary)
    return PersianText.rtlLine([summary === "" ? [] : summary.split("\u060C "),
                                amountText(order.totalAmount, order.currencyCode)], orderSeparator)
}

// The details line of a product card.
function productDetails(row) {
    const hasCost = row.costAmount !== undefined && row.costAmount !== null
    return _text(row.sellerName)
           + "  ·  فروش: " + toPersianDigits(_number(row.priceAmount)) + " " + _text(row.currencyCode)
           + "  ·  بهای تمام‌شده: " + (hasCost ? toPersianDigits(_number(row.costAmount)) : "ثبت‌نشده")
           + "  ·  " + (row.productType === "physical" ? "فیزیکی" : "دیجیتال")
           + "  ·  " + (_text(row.categoryTitle) === "" ? "بدون دسته‌بندی" : _text(row.categoryTitle))
}

function bulkReviewSummary(succeeded, failed, decision) {
    let summary = toPersianDigits(succeeded) + " محصول با موفقیت "
                  + (decision === "published" ? "منتشر شد" : "رد شد")
    if (failed > 0)
        summary += "؛ " + toPersianDigits(failed) + " مورد انجام نشد"
    return summary
}
