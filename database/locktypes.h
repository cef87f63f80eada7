#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// The content locks of a group in one table. The stored flags (the groups columns "lock_" +
// name, in the table's order, which is also the order of the settings backup and of
// Database::allowedLockNames), the classifier's rules and labels (botapi/lockmanager.cpp) and
// the window's switches (DB.lockSwitches(), read by GroupAdmin.qml and AdminLockCards.qml) all
// come from it. A new lock is one row here and, when it has a rule, its test in LockManager.
namespace Locks {

// The card of the window that shows a lock's switch. Stored: a flag the file keeps and the
// settings backup carries, set and read by name, with no rule of the classifier and no switch
// of the window ("group_link" and "text").
enum class Section { Content, Media, Other, Stored };

struct Type
{
    const char *name;
    // The Persian label of the rule's report and of the switch; empty for a stored-only lock.
    const char *label;
    Section section;
    // The place among the rules and the switches, which share one order: the text locks
    // first, then the media locks, then the others; -1 for a stored-only lock.
    int rank;
};

// In the order of the stored columns.
inline constexpr Type kTypes[] = {
    {"link", "لینک", Section::Content, 0},
    {"english", "کلمات انگلیسی", Section::Content, 1},
    {"sticker", "استیکر", Section::Media, 14},
    {"photo", "عکس", Section::Media, 8},
    {"video", "ویدیو", Section::Media, 9},
    {"music", "آهنگ", Section::Media, 10},
    {"voice", "ویس", Section::Media, 11},
    {"file", "فایل", Section::Media, 13},
    {"gif", "گیف", Section::Media, 12},
    {"forward", "فوروارد", Section::Other, 16},
    {"emoji", "ایموجی", Section::Content, 4},
    {"hashtag", "هشتگ", Section::Content, 3},
    {"phone", "شماره موبایل", Section::Content, 2},
    {"poll", "نظرسنجی", Section::Media, 15},
    {"number", "عدد", Section::Content, 6},
    {"code", "کد", Section::Content, 7},
    {"reply", "ریپلای", Section::Other, 18},
    {"edit", "ویرایش", Section::Other, 17},
    {"group_link", "", Section::Stored, -1},
    {"mention", "منشن", Section::Content, 5},
    {"text", "", Section::Stored, -1},
};

// Every lock name, in the order of the stored columns.
QStringList names();
// The locks with a rule and a switch, in their order.
QStringList ruleNames();
// The Persian label of a lock with a rule; empty for any other name.
QString label(const QString &name);
// The stored flags as column definitions of the groups table: "lock_link INTEGER DEFAULT 0, ...".
QString columnDefinitions();
// The switches of the window in their order: {name, label, section} with the section
// "content", "media" or "other".
QVariantList switches();

} // namespace Locks
