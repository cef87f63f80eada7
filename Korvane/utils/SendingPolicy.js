.pragma library
.import "PersianDigits.js" as PersianDigits

// The bounds of an account's sending-policy fields, as the policy dialogs show them. The account
// registry clamps what it is sent; a number typed outside a field's range is refused here with
// the range instead, so that what the operator typed is never stored as another number. An empty
// field keeps its meaning (0, or the registry's choice) and is not refused; so does a capacity of
// 0, which the registry stores for an emptied capacity field.
const fields = [
    { key: "daily", label: "ظرفیت روزانه", low: 0, high: 1000000 },
    { key: "campaign", label: "ظرفیت هر کمپین", low: 0, high: 1000000 },
    { key: "minDelay", label: "حداقل فاصله (ثانیه)", low: 1, high: 86400 },
    { key: "restAfter", label: "استراحت پس از چند ارسال", low: 0, high: 1000000 },
    { key: "restDuration", label: "مدت استراحت (ثانیه)", low: 0, high: 86400 },
    { key: "rateMax", label: "حد رویداد محدودیت نرخ در روز", low: 0, high: 1000000 },
    { key: "rateCooldown", label: "مدت کنارگذاری پس از Rate Limit (ثانیه)", low: 0, high: 86400 },
    { key: "routeCooldown", label: "مدت کنارگذاری مسیر نامعتبر (ثانیه)", low: 0, high: 604800 }
]

// The refusal of the typed texts (an object of field key to the field's text), or "" when every
// filled field holds a whole number within its range.
function refusal(texts) {
    for (let i = 0; i < fields.length; ++i) {
        const field = fields[i]
        const raw = texts[field.key]
        const text = raw === undefined || raw === null ? "" : String(raw).trim()
        if (text === "")
            continue
        const value = /^[0-9]+$/.test(text) ? Number(text) : NaN
        if (!(value >= field.low && value <= field.high))
            return "«" + field.label + "» باید عددی از " + PersianDigits.toPersianDigits(field.low) + " تا "
                    + PersianDigits.toPersianDigits(field.high) + " باشد."
    }
    return ""
}
