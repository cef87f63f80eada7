/*
 * Holds the Persian texts that the login parts return as their failure answer and the manager
 * passes on as lastError. The parts answer an empty text for success, so a text emptied here would
 * turn a failure into a success. The limits named in the texts are typed in by hand as Persian
 * digits and do not follow the constants; a change of a limit has to be made in both places.
 */
#pragma once

#include <QString>

// What the operator reads when a login operation fails.
namespace AuthMessages {

inline const QString kLoginLocked =
    QStringLiteral("به‌دلیل تلاش‌های ناموفق، ورود موقتاً مسدود شده است.");
inline const QString kAccountMissing = QStringLiteral(
    "حساب اپراتور در فایل تنظیمات پیدا نشد، در حالی که دیتابیس داده‌های برنامه را دارد؛ ورود با رمز اولیه بسته "
    "است. فایل تنظیمات (Korvane.conf) را از نسخه پشتیبان برگردانید و برنامه را دوباره باز کنید.");
// One text for a wrong name and a wrong password, so that it does not tell which was wrong.
inline const QString kLoginWrong = QStringLiteral("نام کاربری یا رمز عبور نادرست است.");
// Names five failures and 30 seconds: keep it in step with kMaxFailedAttempts and kLockoutMs of
// AuthAccount.
inline const QString kLoginLockStarted = QStringLiteral("۵ تلاش ناموفق انجام شد؛ لطفاً ۳۰ ثانیه صبر کنید.");
inline const QString kNotSignedIn = QStringLiteral("ابتدا وارد حساب کاربری شوید.");
inline const QString kCurrentPasswordWrong = QStringLiteral("رمز عبور فعلی صحیح نیست.");
// The 1024 is AuthPasswordRules::kMaxLength, and the 10 in the next text is kMinLength.
inline const QString kPasswordTooLong =
    QStringLiteral("رمز عبور نمی‌تواند بیش از ۱۰۲۴ نویسه باشد.");
inline const QString kPasswordTooShort = QStringLiteral("رمز جدید باید حداقل ۱۰ نویسه داشته باشد.");
inline const QString kPasswordUnchanged = QStringLiteral("رمز جدید باید با رمز فعلی متفاوت باشد.");
// Length does not help here: twelve letters and nothing else fail isStrong, which wants two
// classes.
inline const QString kPasswordWeak = QStringLiteral("برای امنیت بیشتر، رمز باید ترکیبی از حروف، عدد یا نمادها باشد.");
inline const QString kInitialPasswordRefused =
    QStringLiteral("استفاده از رمز پیش‌فرض مجاز نیست.");
inline const QString kConfirmationMismatch = QStringLiteral("تکرار رمز عبور با رمز جدید مطابقت ندارد.");
inline const QString kPasswordStoreFailed = QStringLiteral(
    "ذخیره رمز عبور انجام نشد؛ فضای ذخیره‌سازی را بررسی کنید.");
inline const QString kSecurityStateFailed = QStringLiteral("ذخیره وضعیت امنیتی انجام نشد.");
inline const QString kUsernamePasswordWrong = QStringLiteral("برای تغییر نام کاربری، رمز عبور فعلی صحیح نیست.");
// The 3 to 32 characters and the permitted set repeat the pattern in
// PasswordChange::changeUsername.
inline const QString kUsernameInvalid =
    QStringLiteral("نام کاربری باید ۳ تا ۳۲ نویسه و شامل حروف انگلیسی، عدد، نقطه، خط تیره یا زیرخط باشد.");
inline const QString kUsernameUnchanged = QStringLiteral("نام کاربری جدید با نام فعلی یکسان است.");
inline const QString kUsernameStoreFailed = QStringLiteral(
    "ذخیره نام کاربری انجام نشد؛ تنظیمات ذخیره‌سازی را بررسی کنید.");
// The 12 and 128 are the limits in authrecovery.cpp, measured after trimming.
inline const QString kRecoveryCodeLength = QStringLiteral("کد بازیابی باید بین ۱۲ تا ۱۲۸ نویسه باشد.");
inline const QString kRecoveryRandomFailed = QStringLiteral("تولید داده امن برای کد بازیابی ناموفق بود.");
inline const QString kRecoveryHashFailed = QStringLiteral("ساخت اثرانگشت کد بازیابی ناموفق بود.");
inline const QString kRecoveryCodeStoreFailed = QStringLiteral("ذخیره کد بازیابی انجام نشد.");
inline const QString kRecoveryLocked = QStringLiteral(
    "به‌دلیل تلاش‌های ناموفق، بازیابی موقتاً مسدود شده است.");
inline const QString kRecoveryInvalid = QStringLiteral("اطلاعات بازیابی معتبر نیست.");
inline const QString kRecoveryNotConfigured = QStringLiteral(
    "کد بازیابی هنوز تنظیم نشده است. با روش ورود فعلی وارد شوید و از بخش حساب کاربری و امنیت، کد بازیابی تعریف کنید.");
inline const QString kRecoveryPasswordLength =
    QStringLiteral("رمز جدید باید حداقل ۱۰ نویسه باشد و با تکرار آن مطابقت داشته باشد.");
// Covers two refusals: a password that is not strong, and the initial password.
inline const QString kRecoveryPasswordWeak = QStringLiteral(
    "رمز جدید باید قوی باشد و از رمز پیش‌فرض استفاده نکنید.");
inline const QString kRecoveryStoreFailed = QStringLiteral("ذخیره رمز جدید ناموفق بود.");
inline const QString kRecoveryStateFailed = QStringLiteral("ثبت وضعیت بازیابی ناموفق بود.");

} // namespace AuthMessages
