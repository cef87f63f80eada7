.pragma library

// The sending-policy dialogs' own check of what was typed, before the account registry is
// asked: the registry refuses a number above its field's range (and takes 0 as "off"), but the
// minimum delay between sends the dialogs offer starts at one second, so a typed 0 is refused
// here with the field's range instead of being stored as no delay at all. An empty field keeps
// its meaning and is not refused.
const minDelayRefusal = "مقدار «حداقل فاصله (ثانیه)» باید بین ۱ و ۸۶٬۴۰۰ باشد."

// The refusal of the typed minimum delay, or "" when it is empty or at least one second.
function refusal(minDelayText) {
    const text = minDelayText === undefined || minDelayText === null ? "" : String(minDelayText).trim()
    if (text === "" || !/^[0-9]+$/.test(text))
        return ""
    return Number(text) < 1 ? minDelayRefusal : ""
}
