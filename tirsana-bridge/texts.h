/*
 * Holds the Persian messages that the command handlers and the sign-in code put into error events,
 * so the wording lives in one place. Most are shown as they stand, while those ending in a colon
 * and a space leave room for a detail after them. One of them, codeTimedOut, is also matched by
 * code, so its wording takes part in control flow. Each is an inline constant, which gives all
 * including sources the same object.
 */
#pragma once

#include <QString>

namespace bridge::texts {

// The program's own messages, as the desktop program shows them.
inline const QString invalidJson = QStringLiteral("JSON نامعتبر: ");
inline const QString unknownCommand = QStringLiteral("فرمان ناشناخته: ");
// Sent by Sessions::start when the account id is not positive or the phone, session path or
// passphrase is empty.
inline const QString startIncomplete = QStringLiteral("پارامترهای ورود ناقص هستند.");
// The three refusals of submitCode follow its order of checks; this one means the account has no
// session at all.
inline const QString noSignIn = QStringLiteral("فرآیند ورود فعال نیست.");
// The session exists, but its sign-in has not asked for a code or password even once.
inline const QString codeNotAsked = QStringLiteral(
    "هنوز درخواست کد تأیید یا رمز دومرحله‌ای فعال نشده است.");
// The sign-in has asked before, but it is not waiting now or already holds a submitted answer.
inline const QString noCodeWanted = QStringLiteral("در حال حاضر درخواست کد جدیدی وجود ندارد.");
// failureCode looks for this text inside the error text to report code_timeout. It must stay
// non-empty and distinctive, since an empty text would match every error that reaches that test.
inline const QString codeTimedOut = QStringLiteral("مهلت دریافت کد تأیید به پایان رسید");
// Used for connection_error when listen returns without an error; otherwise the error's own text
// is sent.
inline const QString streamClosed = QStringLiteral("جریان ارتباطی حساب بدون درخواست توقف بسته شد");
inline const QString accountNotConnected = QStringLiteral("حساب متصل نیست.");
inline const QString sendNotConnected = QStringLiteral("حساب به روبیکا متصل نیست.");
// Answers a reaction whenever the account has a session that is not stopping, even during sign-in;
// without one, sendNotConnected is used.
inline const QString reactionsUnavailable = QStringLiteral("واکنش به پیام در این نسخه از برنامه Bridge در دسترس نیست.");
inline const QString signInUnfinished = QStringLiteral("ورود حساب هنوز تکمیل نشده است.");
inline const QString sendTargetTextRequired = QStringLiteral("مقصد و متن پیام الزامی است.");

inline const QString chatIdRequired = QStringLiteral("شناسه گفتگو الزامی است.");
inline const QString historyEmpty = QStringLiteral("پاسخ تاریخچه از سرور خالی است");
inline const QString searchArgsRequired = QStringLiteral("شناسه گفتگو و متن جستجو الزامی است.");
inline const QString targetRequired = QStringLiteral("شناسه مقصد الزامی است.");
inline const QString chatsUpdatesEmpty =
    QStringLiteral("پاسخ به‌روزرسانی گفتگوها خالی است");
// Covers both a missing file and a path that is a folder; an existing file without content has its
// own text below.
inline const QString mediaFileMissing =
    QStringLiteral("فایل انتخاب‌شده وجود ندارد یا مسیر آن پوشه است.");
inline const QString mediaFileEmpty = QStringLiteral(
    "فایل انتخاب‌شده خالی است؛ فایلی را که محتوا دارد انتخاب کنید.");
inline const QString mediaTypeUnsupported = QStringLiteral("نوع رسانه پشتیبانی نمی‌شود.");
inline const QString forwardArgsRequired = QStringLiteral("مبدأ، مقصد و شناسه پیام الزامی است.");
inline const QString forwardSameChat = QStringLiteral("مقصد باید با گفتگوی مبدأ متفاوت باشد.");
inline const QString messageArgsRequired = QStringLiteral("شناسه گفتگو و پیام الزامی است.");
inline const QString messageActionInvalid = QStringLiteral("عملیات پیام نامعتبر است.");
inline const QString editTextRequired = QStringLiteral("متن جدید پیام الزامی است.");
// The limit of 30 days is written into the sentence, so the text must change together with the
// limit.
inline const QString autoDeleteTooLong =
    QStringLiteral("زمان حذف نمی‌تواند بیشتر از ۳۰ روز باشد.");
inline const QString autoDeleteArgsRequired = QStringLiteral("شناسه گفتگو، پیام و زمان حذف الزامی است.");
inline const QString downloadArgsRequired = QStringLiteral("شناسه فایل و مسیر ذخیره الزامی است.");
// Says the file's details are incomplete, whereas the next text says no downloadable file details
// were found.
inline const QString mediaDescriptorMissing =
    QStringLiteral("اطلاعات کامل فایل رسانه‌ای در دسترس نیست.");
inline const QString mediaReferenceMissing =
    QStringLiteral("اطلاعات فایل رسانه‌ای قابل دانلود پیدا نشد.");
inline const QString mediaFileIdInvalid = QStringLiteral("شناسه فایل در اطلاعات فایل معتبر نیست.");

} // namespace bridge::texts
