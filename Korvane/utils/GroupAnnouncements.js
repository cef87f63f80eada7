.pragma library

// The texts the giveaway and quiz dialogs announce in the group. Numbers are written with
// Latin digits; the Bot API client turns them into Persian digits when it sends the text.

// "1 ساعت و 30 دقیقه" for 90 minutes: hours, then the rest in minutes, either part left out
// when it is zero.
function durationText(minutes) {
    const total = Math.max(0, Math.floor(Number(minutes)))
    const hours = Math.floor(total / 60)
    const rest = total % 60
    let text = ""
    if (hours > 0)
        text = hours + " ساعت"
    if (rest > 0) {
        if (text !== "")
            text += " و "
        text += rest + " دقیقه"
    }
    return text
}

function giveawayAnnouncement(title, prize, minutes, winners) {
    return " **قرعه‌کشی جدید!**\n\n"
        + " " + title + "\n"
        + " جایزه: " + prize + "\n"
        + "⏱ مدت: " + durationText(minutes) + "\n"
        + " تعداد برنده: " + winners + "\n\n"
        + " برای شرکت: «شرکت» یا `/join`"
}

// The correct answer never appears in the announcement.
function quizAnnouncement(title, question, prize, xp, seconds, mode, winners) {
    let text = " **مسابقه شروع شد!**\n\n" + " " + title + "\n" + " " + question + "\n\n"
    if (prize !== "")
        text += " جایزه: " + prize + "\n"
    if (Number(xp) > 0)
        text += " +" + xp + " XP\n"
    text += "⏱ زمان: " + seconds + " ثانیه\n\n"
    if (mode === "first") {
        text += " اولین جواب درست → برنده!\n"
    } else {
        text += " **" + winners + " برنده** به صورت تصادفی از بین جواب‌های درست\n"
        text += " تا پایان مسابقه هیچ اشاره‌ای به درست بودن جواب نمی‌شه!\n"
    }
    text += " جواب رو به صورت پیام معمولی بفرستید."
    return text
}

// "1403/07/09 — 14:05" of the scheduled-message preview (Latin digits, zero-padded).
function schedulePreview(year, month, day, hour, minute) {
    function two(n) { return String(n).padStart(2, "0") }
    return year + "/" + two(month) + "/" + two(day) + " — " + two(hour) + ":" + two(minute)
}
