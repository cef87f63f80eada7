#pragma once

#include <QString>

namespace bridge::texts {

// The program's own messages, as the desktop program shows them.
inline const QString invalidJson = QStringLiteral("JSON نامعتبر: ");
inline const QString unknownCommand = QStringLiteral("فرمان ناشناخته: ");
inline const QString startIncomplete = QStringLiteral("پارامترهای ورود ناقص هستند.");
inline const QString noSignIn = QStringLiteral("فرآیند ورود فعال نیست.");
inline const QString codeNotAsked = QStringLiteral("هنوز درخواست کد تأیید یا رمز دومرحلهای فعال نشده است.");
inline const QString noCodeWanted = QStringLiteral("در حال حاضر درخواست کد جدیدی وجود ندارد.");
inline const QString codeTimedOut = QStringLiteral("مهلت دریافت کد تأیید به پایان رسید");
inline const QString streamClosed = QStringLiteral("جریان ارتباطی حساب بدون درخواست توقف بسته شد");
inline const QString accountNotConnected = QStringLiteral("حساب متصل نیست.");
inline const QString sendNotConnected = QStringLiteral("حساب به روبیکا متصل نیست.");
inline const QString signInUnfinished = QStringLiteral("ورود حساب هنوز تکمیل نشده است.");
inline const QString sendTargetTextRequired = QStringLiteral("مقصد و متن پیام الزامی است.");

} // namespace bridge::texts
