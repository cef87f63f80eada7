// Feeds arbitrary bytes to the phone-number file reader as each of its three kinds (a vCard,
// a plain list, a table), and as one written number to the program's reading of numbers. It
// must never crash; every row it returns holds a number in the canonical form ("+" and ASCII
// digits) or, refused, none and the reason with its line; a file that yields nothing is refused
// with one of the reader's texts.
#include "campaigns/phonefilereader.h"
#include "phones/phonenumber.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool canonical(const QString &phone)
{
    if (phone.size() < 2 || phone.at(0) != QLatin1Char('+'))
        return false;
    for (qsizetype i = 1; i < phone.size(); ++i) {
        if (phone.at(i) < QLatin1Char('0') || phone.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool knownReason(const QString &error)
{
    static const QString exact[] = {
        QStringLiteral("فایل انتخاب\u200cشده خالی است یا محتوای آن قابل خواندن نیست."),
        QStringLiteral("فایل مخاطبین خالی یا نامعتبر است."),
        QStringLiteral("ستون شماره تلفن در فایل پیدا نشد."),
    };
    for (const QString &text : exact) {
        if (error == text)
            return true;
    }
    // A table whose quoted field is never closed names the line where it opens.
    if (error.startsWith(exact[1].chopped(1)) && error.contains(QStringLiteral(" بسته نشده است.")))
        return true;
    return (error.startsWith(QStringLiteral("فایل VCF خوانده شد؛ ")) &&
            error.contains(QStringLiteral(" فیلد TEL پیدا شد"))) ||
           error.endsWith(QStringLiteral(" کارت vCard پیدا شد، اما هیچ فیلد TEL وجود ندارد.")) ||
           (error.startsWith(QStringLiteral("فایل انتخاب\u200cشده دارای ")) &&
            error.contains(QStringLiteral("BEGIN:VCARD")));
}

void silent(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto previous = qInstallMessageHandler(silent);
    Q_UNUSED(previous)
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *name : {"input.vcf", "input.txt", "input.csv"}) {
        QString error;
        const QList<PhoneFile::PhoneImportRow> rows =
            PhoneFile::readPhoneData(bytes, QString::fromLatin1(name), &error);
        if (!error.isEmpty()) {
            check(rows.isEmpty());
            check(knownReason(error));
        }
        for (const PhoneFile::PhoneImportRow &row : rows) {
            check(row.phone.isEmpty() ? !row.refusal.isEmpty() : canonical(row.phone) && row.refusal.isEmpty());
            check(row.line > 0);
            check(row.name == row.name.trimmed());
        }
    }
    const Phones::Reading reading = Phones::read(QString::fromUtf8(bytes));
    check(reading.ok() ? canonical(reading.e164) && reading.reason().isEmpty()
                       : reading.e164.isEmpty() && !reading.reason().isEmpty());
    return 0;
}
