.pragma library

// The operator's Persian message for an error text of the Bot API client ("CODE" or
// "CODE: detail").
function apiErrorText(error) {
    const text = (error === undefined || error === null) ? "" : String(error).trim()
    if (text === "")
        return "خطای نامشخصی از سرویس دریافت شد."
    const colon = text.indexOf(":")
    const code = colon >= 0 ? text.substring(0, colon).trim() : text
    const detail = colon >= 0 ? text.substring(colon + 1).trim() : ""
    const detailLine = detail !== "" ? "\nجزئیات: " + detail : ""
    // The request went out and its answer did not come: the call (a send, an edit, a deletion)
    // may have been carried out, so it must not read as a call that never left.
    if (text.indexOf("NO_RESPONSE") >= 0)
        return "نتیجه نامشخص است: درخواست به سرور رفت ولی پاسخ آن نرسید و ممکن است انجام شده باشد. "
               + "پیش از تکرار، گفتگو را بررسی کنید." + detailLine
    switch (code) {
    case "NETWORK_ERROR":
        return "ارتباط با سرور برقرار نشد. اتصال اینترنت و دسترسی شبکه را بررسی کنید." + detailLine
    case "NETWORK_TIMEOUT":
        return "مهلت پاسخ‌گویی سرور تمام شد. اتصال شبکه را بررسی کنید و دوباره تلاش کنید."
    case "NO_TOKEN":
        return "توکن ربات تنظیم نشده است. ابتدا توکن معتبر را وارد کنید."
    case "INVALID_ACCESS":
        return "توکن روبیکا نامعتبر است یا دیگر اعتبار ندارد. توکن را از منبع صادرکننده دوباره دریافت و در تنظیمات جایگزین کنید."
    case "INVALID_RESPONSE":
        return "پاسخ دریافتی از سرور معتبر یا قابل‌خواندن نیست." + detailLine
    case "UNKNOWN_ERROR":
        return detail !== "" ? detail : "پاسخ سرور فاقد وضعیت معتبر است."
    default:
        return text
    }
}
