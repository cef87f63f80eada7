// The rule tables of the insight engines, from metrics to score, grade, signals and
// recommendations, with the texts the operator reads.
#include "campaigns/campaigncomparison.h"
#include "campaigns/campaignoptimisation.h"
#include "campaigns/campaignrouting.h"

#include <QtTest>

using CampaignOptimisation::Metrics;

namespace {

// An item as "a | b | c | d", in the item's member order.
QStringList joined(const QJsonArray &items, const QStringList &keys)
{
    // Flattens every object to one line of text, so that a failed QCOMPARE on the lists shows the
    // differing item in readable form.
    QStringList lines;
    for (const QJsonValue &value : items) {
        QStringList parts;
        for (const QString &key : keys) {
            // A missing member reads as an undefined value and becomes an empty part. The line
            // keeps its number of separators and simply fails to match the expected text.
            const QJsonValue member = value.toObject().value(key);
            // Numbers to six significant digits, so that a table can write 0.05 for 90.05 - 90.
            parts << (member.isDouble() ? QString::number(member.toDouble()) : member.toString());
        }
        lines << parts.join(QStringLiteral(" | "));
    }
    return lines;
}

// The key order here must match the argument order of line(), since the expected signals are built
// by position.
QStringList signalLines(const QJsonArray &items)
{
    return joined(
        items, {QStringLiteral("type"), QStringLiteral("label"), QStringLiteral("value"), QStringLiteral("severity")});
}

QStringList recommendationLines(const QJsonArray &items)
{
    return joined(items, {QStringLiteral("priority"), QStringLiteral("title"), QStringLiteral("detail"),
                          QStringLiteral("action")});
}

// Uses the same separator as joined(); if the two differed, no expected line would match.
QString line(const QString &a, const QString &b, const QString &c, const QString &d)
{
    return QStringList{a, b, c, d}.join(QStringLiteral(" | "));
}

// ---- the optimisation texts ----
QString readinessSignal(const QString &value, const QString &severity)
{
    // The value is the number as joined() prints it, such as 100 or 4.7619. Advice texts for the
    // same rate carry one decimal instead, such as 10.0.
    return line(QStringLiteral("audience_readiness"), QStringLiteral("آمادگی مخاطبان"), value, severity);
}
QString failureSignal(const QString &value, const QString &severity)
{
    return line(QStringLiteral("failure_rate"), QStringLiteral("نرخ خطا"), value, severity);
}
QString uncertainSignal(const QString &value)
{
    return line(QStringLiteral("uncertain"), QStringLiteral("نتایج نامشخص"), value, QStringLiteral("warning"));
}
QString rateSignal(const QString &value, const QString &severity)
{
    return line(QStringLiteral("rate_events"), QStringLiteral("رویداد محدودیت"), value, severity);
}
const QString kNoAudience =
    line(QStringLiteral("critical"), QStringLiteral("مخاطب برای کمپین انتخاب نشده است"),
         QStringLiteral("بدون Audience فعال، اجرای کمپین نتیجه‌ای نخواهد داشت."),
         QStringLiteral("ابتدا مخاطبان واجد شرایط را در مرحله مخاطبان انتخاب کنید."));
// Expected when readiness is under 80 percent; the percent arrives as finished text, so the rows
// also pin its rounding to one decimal.
QString lowReadiness(const QString &percent)
{
    return line(
        QStringLiteral("high"), QStringLiteral("آمادگی مخاطبان پایین است"),
        QStringLiteral(
            "فقط حدود %1٪ از مخاطبان انتخاب‌شده سرنخ قابل استفاده دارند.")
            .arg(percent),
        QStringLiteral("منابع مخاطب و اتصال‌های ارسال را بررسی کنید."));
}
// Costs 8 points in the rows below: 100 becomes 92, and 65 becomes 57.
const QString kShortBody = line(QStringLiteral("medium"), QStringLiteral("پیام بسیار کوتاه است"),
                                QStringLiteral("متن کوتاه بدون رسانه ممکن است اطلاعات کافی برای مخاطب نداشته باشد."),
                                QStringLiteral("متن پیام را بازبینی و در صورت نیاز توضیح یا رسانه مناسب اضافه کنید."));
// Expected from a failure rate of 10 percent, where the score drops by 25. Between 5 and 10
// percent failureWarning() takes its place and the drop is 12, so the two do not appear together.
QString failureCritical(const QString &percent)
{
    return line(
        QStringLiteral("critical"), QStringLiteral("نرخ خطا بالاست"),
        QStringLiteral("نرخ خطای ثبت‌شده %1٪ است.").arg(percent),
        QStringLiteral(
            "علت خطاها را در گزارش ارسال بررسی و قبل از ادامه، اتصال یا مخاطبان مشکل‌دار را "
            "اصلاح کنید."));
}
QString failureWarning(const QString &percent)
{
    return line(QStringLiteral("high"), QStringLiteral("نرخ خطا نیاز به بررسی دارد"),
                QStringLiteral("نرخ خطا %1٪ است.").arg(percent),
                QStringLiteral("گزارش خطا و سلامت اتصال‌ها را بررسی کنید."));
}
// The share is taken of all queued rows, pending ones included, unlike the failure rate, which
// looks at sent and failed rows only.
QString uncertainItem(const QString &percent)
{
    return line(QStringLiteral("high"), QStringLiteral("نتایج نامشخص وجود دارد"),
                QStringLiteral("%1٪ از صف در وضعیت نامشخص قرار گرفته است.").arg(percent),
                QStringLiteral("موارد نامشخص را ابتدا تعیین تکلیف کنید و از ارسال مجدد کورکورانه جلوگیری کنید."));
}
// The priority stays high for any number of events; it is the matching signal that changes from
// warning to critical.
QString rateItem(int events)
{
    return line(QStringLiteral("high"), QStringLiteral("رویداد محدودیت ثبت شده است"),
                QStringLiteral("%1 رویداد مرتبط با Rate/Flood/429 ثبت شده است.").arg(events),
                QStringLiteral("سرعت ارسال را افزایش ندهید؛ علت محدودیت را بررسی و در صورت نیاز کمپین را موقتاً "
                               "متوقف کنید."));
}
QString duplicateItem(int contacts)
{
    return line(QStringLiteral("high"), QStringLiteral("احتمال ارسال تکراری وجود دارد"),
                QStringLiteral("%1 مخاطب بیش از یک رکورد صف دارد.").arg(contacts),
                QStringLiteral("صف و تاریخچه ارسال را بررسی کنید و قبل از اجرای مجدد، موارد تکراری را تعیین "
                               "تکلیف کنید."));
}
// Advice without a penalty: the paused row below keeps its score of 100.
QString pausedQueueItem(int pending)
{
    return line(QStringLiteral("medium"),
                QStringLiteral("صف باقی‌مانده نیازمند تصمیم اپراتور است"),
                QStringLiteral("%1 مورد هنوز در صف قرار دارد.").arg(pending),
                QStringLiteral("قبل از Resume، وضعیت خطاها و موارد نامشخص را بررسی کنید."));
}
// Also free of penalty, but its presence is enough to keep kAllWell out of the list.
const QString kNoFrequencyCap = line(
    QStringLiteral("medium"), QStringLiteral("سقف تکرار کمپین تنظیم نشده است"),
    QStringLiteral(
        "برای کمپین‌های تکرارشونده، نبودن فاصله مشخص می‌تواند کنترل تماس را دشوار کند."),
    QStringLiteral("در تنظیمات ارسال، Frequency Cap مناسب تعیین کنید."));
const QString kRecurrenceSignal =
    line(QStringLiteral("recurrence"), QStringLiteral("کمپین تکرارشونده"), QStringLiteral("1"), QStringLiteral("info"));
const QString kRecurrenceItem =
    line(QStringLiteral("info"), QStringLiteral("کمپین تکرارشونده است"),
         QStringLiteral("برای اجرای بعدی، Audience و نتایج اجرای قبلی را بررسی کنید."),
         QStringLiteral("قبل از هر اجرای بعدی، Execution Intelligence و Safety Center را مرور کنید."));
// The closing item, expected only where no other recommendation was raised. A signal graded good
// does not prevent it.
const QString kAllWell =
    line(QStringLiteral("info"), QStringLiteral("وضعیت کمپین مناسب است"),
         QStringLiteral("سیگنال بحرانی در داده‌های فعلی مشاهده نشد."),
         QStringLiteral("پایش معمول و بررسی گزارش نهایی را ادامه دهید."));

// Well over 20 characters, so that rows which are not about the text never raise the short text
// item.
const QString kLongBody = QStringLiteral("سلام {name}، تخفیف پاییزه فروشگاه از امروز آغاز شد.");

// A campaign with ten ready members, a long text, a frequency cap and nothing sent yet.
Metrics healthy()
{
    // The baseline for the table: it raises no penalty, so a row that changes one field shows the
    // effect of that rule alone. The cap of one day is needed for this, because a cap of 0 would
    // add its own recommendation.
    Metrics m;
    m.selected = 10;
    m.ready = 10;
    m.status = QStringLiteral("running");
    m.body = kLongBody;
    m.connectionMode = QStringLiteral("pool");
    m.targetSegment = QStringLiteral("all");
    m.frequencyCapDays = 1;
    return m;
}

// Works on a copy and sets the queued total to the sum of the four counts, so that the rates have
// a consistent denominator. With 1 sent, 1 failed and 5 uncertain the total is 7, and the
// uncertain share is 5/7, about 71.4 percent.
Metrics withQueue(Metrics m, int sent, int failed, int uncertain, int pending = 0)
{
    m.sent = sent;
    m.failed = failed;
    m.uncertain = uncertain;
    m.pending = pending;
    m.queued = sent + failed + uncertain + pending;
    return m;
}

const QString kExcellent = QStringLiteral("عالی");
const QString kGood = QStringLiteral("خوب");
const QString kAttention = QStringLiteral("نیازمند توجه");
const QString kRisky = QStringLiteral("پرریسک");

// ---- the comparison texts ----
const QMap<QString, QString> kDeltaLabels{
    {QStringLiteral("success_rate"), QStringLiteral("موفقیت ارسال")},
    {QStringLiteral("readiness"), QStringLiteral("آمادگی مخاطبان")},
    {QStringLiteral("completion_rate"), QStringLiteral("تکمیل صف")},
    {QStringLiteral("failure_rate"), QStringLiteral("برتری از نظر خطا")},
    {QStringLiteral("uncertainty_rate"), QStringLiteral("برتری از نظر نتایج نامشخص")}};
// The five delta items from their deltas and winners, in their fixed order.
QStringList deltas(const QList<double> &values, const QStringList &winners)
{
    // Both arguments are read by position, so each must hold five entries in this order. A
    // positive delta favours the primary in all five: for the two rates where less is better, the
    // expected value is comparison minus primary.
    const QStringList metrics{QStringLiteral("success_rate"), QStringLiteral("readiness"),
                              QStringLiteral("completion_rate"), QStringLiteral("failure_rate"),
                              QStringLiteral("uncertainty_rate")};
    QStringList lines;
    for (int i = 0; i < metrics.size(); ++i)
        lines << line(metrics.at(i), kDeltaLabels.value(metrics.at(i)), QString::number(values.at(i)), winners.at(i));
    return lines;
}
const QStringList kAllTies{QStringLiteral("tie"), QStringLiteral("tie"), QStringLiteral("tie"), QStringLiteral("tie"),
                           QStringLiteral("tie")};
// One of the three summaries, picked by the overall winner; a tie goes with kNoClearWinner.
const QString kPrimaryBetter = QStringLiteral("کمپین اصلی در مجموع عملکرد بهتری دارد؛ تمرکز بعدی روی حفظ موفقیت و رفع "
                                              "نقاط ضعف آن باشد.");
const QString kComparisonBetter = QStringLiteral(
    "کمپین مقایسه‌ای در مجموع عملکرد بهتری دارد؛ الگوی Audience و اجرای "
    "آن می‌تواند مبنای تصمیم کمپین بعدی باشد.");
const QString kNoClearWinner = QStringLiteral("دو کمپین برتری قاطعی نسبت به یکدیگر ندارند؛ قبل از تصمیم نهایی، گزارش "
                                              "خطاها و کیفیت مخاطبان را بررسی کنید.");
// Expected only when the primary is more than 5 points behind. The text gives the gap without its
// sign, so a delta of -10 reads 10.0.
QString successBehind(const QString &points)
{
    return line(
        QStringLiteral("high"), QStringLiteral("موفقیت کمپین اصلی پایین‌تر است"),
        QStringLiteral("نرخ موفقیت کمپین اصلی %1 واحد درصد کمتر است.").arg(points),
        QStringLiteral(
            "Audience، اتصال‌ها و خطاهای کمپین مقایسه‌ای را با کمپین اصلی تطبیق دهید."));
}
// The same pattern with a wider margin: the gap must be more than 10 points.
QString readinessBehind(const QString &points)
{
    return line(
        QStringLiteral("high"), QStringLiteral("آمادگی Audience ضعیف‌تر است"),
        QStringLiteral("آمادگی کمپین اصلی %1 واحد درصد پایین‌تر است.").arg(points),
        QStringLiteral("منابع مخاطب و مسیرهای ارسال آماده را بررسی و مخاطبان ناسازگار را اصلاح کنید."));
}
// Takes the plain difference in events, so 3 against 1 reads 2.
QString moreRateEvents(int more)
{
    return line(
        QStringLiteral("high"), QStringLiteral("محدودیت بیشتری در کمپین اصلی ثبت شده است"),
        QStringLiteral("کمپین اصلی %1 رویداد محدودیت بیشتر دارد.").arg(more),
        QStringLiteral(
            "سرعت ارسال را افزایش ندهید؛ علت محدودیت‌ها را در Audit و Safety بررسی کنید."));
}
QString moreUncertain(const QString &points)
{
    return line(QStringLiteral("medium"), QStringLiteral("نتایج نامشخص در کمپین اصلی بیشتر است"),
                QStringLiteral("نرخ نتایج نامشخص %1 واحد درصد بیشتر است.").arg(points),
                QStringLiteral("موارد نامشخص را تعیین تکلیف کنید و از Retry کورکورانه خودداری کنید."));
}
// Ties are left out of the second number. With four indicators won by the comparison and one by
// the primary, the text says 4 of 5. The campaign name is fixed here and must stay equal to the
// default title in figures().
QString comparisonPattern(int won, int decided)
{
    return line(
        QStringLiteral("info"),
        QStringLiteral("الگوی کمپین مقایسه‌ای ارزش بررسی دارد"),
        QStringLiteral("کمپین «Autumn» در %1 شاخص از %2 شاخص برتری دارد.").arg(won).arg(decided),
        QStringLiteral(
            "قبل از ساخت کمپین بعدی، Audience و اتصال‌های موفق آن را بررسی کنید."));
}

// The values fill the struct in its member order. Five of them are doubles, so swapping two would
// still compile and quietly test something else.
CampaignComparison::Figures figures(double success, double readiness, double completion, double failure,
                                    double uncertainty, int rateEvents, const QString &title = QStringLiteral("Autumn"))
{
    return {title, success, readiness, completion, failure, uncertainty, rateEvents};
}

// ---- the routing texts ----
using CampaignRouting::Connection;
const QString kNoConnection = line(
    QStringLiteral("critical"), QStringLiteral("اتصال ارسال فعال وجود ندارد"),
    QStringLiteral("این کمپین مسیر ارسال فعال ندارد و در وضعیت عملیاتی آماده نیست."),
    QStringLiteral(
        "اتصال‌های مجاز و سالم کمپین را در بخش اتصالات بررسی و فعال کنید."));
// The first number is the ready connections and the second is all of them, so one ready out of two
// reads 1 of 2.
QString notAllReady(int ready, int count)
{
    return line(
        QStringLiteral("high"), QStringLiteral("برخی اتصال‌ها آماده نیستند"),
        QStringLiteral("%1 اتصال از %2 اتصال وضعیت آماده/آنلاین قابل تشخیص دارند.").arg(ready).arg(count),
        QStringLiteral(
            "وضعیت اتصال‌های مشکل‌دار را قبل از ادامه ارسال بررسی کنید."));
}
const QString kNoHealthyRoute = line(
    QStringLiteral("high"), QStringLiteral("هیچ مسیر ارسال سالمی شناسایی نشد"),
    QStringLiteral(
        "در مسیرهای ثبت‌شده، کیفیت ارسال به سطح مطلوب نرسیده است."),
    QStringLiteral(
        "گزارش خطاها و Safety Center را بررسی کنید؛ محدودیت‌ها را دور نزنید."));
// Passing both strings to one arg() call replaces the two places in a single pass, so a connection
// name that contains a percent mark and a digit would not be filled in again.
QString connectionFailures(const QString &name, const QString &percent)
{
    return line(QStringLiteral("high"), QStringLiteral("نرخ خطای یک اتصال بالاست"),
                QStringLiteral("اتصال «%1» نرخ خطای %2٪ دارد.").arg(name, percent),
                QStringLiteral("علت خطاهای همان اتصال را بررسی و در صورت نیاز آن را موقتاً از کمپین خارج کنید."));
}
QString connectionUncertain(const QString &name)
{
    return line(QStringLiteral("high"), QStringLiteral("نتایج نامشخص یک اتصال زیاد است"),
                QStringLiteral("اتصال «%1» نتیجه نامشخص قابل توجهی دارد.").arg(name),
                QStringLiteral("موارد نامشخص را بررسی کنید و از Retry کورکورانه جلوگیری کنید."));
}

// As in withQueue(), the queued total is derived from the counts, because the uncertain share
// depends on it: 90 sent and 10 uncertain give 10 percent of 100.
Connection connection(const QString &name, bool ready, int sent, int failed, int uncertain, int pending = 0)
{
    Connection c;
    c.name = name;
    c.ready = ready;
    c.sent = sent;
    c.failed = failed;
    c.uncertain = uncertain;
    c.pending = pending;
    c.queued = sent + failed + uncertain + pending;
    return c;
}

} // namespace

// Qt Test stores table cells as QVariant, so custom column types must be known to the meta type
// system. The declarations have to stand outside the anonymous namespace. A QList of a declared
// type is covered by Qt itself, which is why the routing table needs no further line.
Q_DECLARE_METATYPE(CampaignOptimisation::Metrics)
Q_DECLARE_METATYPE(CampaignComparison::Figures)
Q_DECLARE_METATYPE(CampaignRouting::Connection)

class TestCampaignInsightRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this first and then runs optimisation() once per row. An expected score is a
    // starting value of 100, 80 for low readiness or 65 for no audience, less the penalties of the
    // rules that fire.
    void optimisation_data()
    {
        // Column names and types must match the QFETCH lines in optimisation(), which look them up
        // by name at run time.
        QTest::addColumn<Metrics>("metrics");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QStringList>("signalItems");
        QTest::addColumn<QStringList>("recommendations");

        const QString full = readinessSignal(QStringLiteral("100"), QStringLiteral("good"));
        // The variable is reused throughout. Calling healthy() again drops earlier changes; where
        // that call is absent, the row deliberately builds on the one before it.
        Metrics m = healthy();
        QTest::newRow("healthy and unsent") << m << 100 << kExcellent << QStringList{full} << QStringList{kAllWell};

        m = healthy();
        m.selected = 0;
        m.ready = 0;
        m.frequencyCapDays = 0;
        // There is no readiness signal, as nothing is selected to take a share of. The cap of 0
        // adds no item here, although it does in the later row with ten contacts selected.
        QTest::newRow("no audience starts at 65, no cap item")
            << m << 65 << kAttention << QStringList{} << QStringList{kNoAudience};
        // Builds on the row above: 65 less 8 gives 57, still within the band from 50 to 69.
        m.body = QStringLiteral("سلام");
        QTest::newRow("no audience and a short text")
            << m << 57 << kAttention << QStringList{} << QStringList{kNoAudience, kShortBody};

        m = healthy();
        // Suppressed contacts are taken off the ready ones: (10 - 2) / 10 is 80 percent, and the
        // limit itself still counts as good.
        m.suppressed = 2;
        QTest::newRow("readiness exactly 80 is good")
            << m << 100 << kExcellent << QStringList{readinessSignal(QStringLiteral("80"), QStringLiteral("good"))}
            << QStringList{kAllWell};
        // (10 - 3) / 10 is 70 percent. The start falls to 80 whatever the size of the shortfall,
        // as the next row shows with readiness 0 and the same score.
        m.suppressed = 3;
        QTest::newRow("readiness under 80 starts at 80")
            << m << 80 << kGood << QStringList{readinessSignal(QStringLiteral("70"), QStringLiteral("warning"))}
            << QStringList{lowReadiness(QStringLiteral("70.0"))};
        // 10 - 12 is negative, and the readiness must stop at 0 instead of showing -20 percent.
        m.suppressed = 12;
        QTest::newRow("more suppressed than selected reads 0")
            << m << 80 << kGood << QStringList{readinessSignal(QStringLiteral("0"), QStringLiteral("warning"))}
            << QStringList{lowReadiness(QStringLiteral("0.0"))};

        // 1 failed of 10 decided rows is 10 percent, which already belongs to the critical band:
        // 100 - 25 = 75.
        QTest::newRow("failure exactly 10 is critical")
            << withQueue(healthy(), 9, 1, 0) << 75 << kGood
            << QStringList{full, failureSignal(QStringLiteral("10"), QStringLiteral("critical"))}
            << QStringList{failureCritical(QStringLiteral("10.0"))};
        // 1 of 20 is 5 percent, the lowest rate that gives advice: 100 - 12 = 88, still the top
        // grade because that begins at 85.
        QTest::newRow("failure exactly 5 is a warning")
            << withQueue(healthy(), 19, 1, 0) << 88 << kExcellent
            << QStringList{full, failureSignal(QStringLiteral("5"), QStringLiteral("warning"))}
            << QStringList{failureWarning(QStringLiteral("5.0"))};
        // 1 of 21 is about 4.76 percent. The signal is shown even when good, and it does not keep
        // the closing item away.
        QTest::newRow("failure just under 5 is good, without advice")
            << withQueue(healthy(), 20, 1, 0) << 100 << kExcellent
            << QStringList{full, failureSignal(QString::number(100.0 / 21.0), QStringLiteral("good"))}
            << QStringList{kAllWell};
        // Pending rows are not decided, so sent plus failed is 0 and there is no rate to show. The
        // five waiting rows raise no advice either, as the campaign is running and not paused.
        QTest::newRow("nothing decided gives no failure signal")
            << withQueue(healthy(), 0, 0, 0, 5) << 100 << kExcellent << QStringList{full} << QStringList{kAllWell};

        const QString noFailures = failureSignal(QStringLiteral("0"), QStringLiteral("good"));
        // 3 of 100 rows meets the percentage limit exactly and costs 20 points.
        QTest::newRow("uncertainty exactly 3") << withQueue(healthy(), 97, 0, 3) << 80 << kGood
                                               << QStringList{full, noFailures, uncertainSignal(QStringLiteral("3"))}
                                               << QStringList{uncertainItem(QStringLiteral("3.0"))};
        // 4 of 200 is 2 percent. Both limits are missed, the 3 percent and the count of 5, so not
        // even a good signal appears.
        QTest::newRow("4 uncertain under 3 percent") << withQueue(healthy(), 196, 0, 4) << 100 << kExcellent
                                                     << QStringList{full, noFailures} << QStringList{kAllWell};
        // 5 of 1000 is only 0.5 percent, but the count alone is enough, which keeps a large
        // campaign from hiding its uncertain rows behind a small share.
        QTest::newRow("5 uncertain at any rate")
            << withQueue(healthy(), 995, 0, 5) << 80 << kGood
            << QStringList{full, noFailures, uncertainSignal(QStringLiteral("0.5"))}
            << QStringList{uncertainItem(QStringLiteral("0.5"))};

        // Each event costs 5 points up to a limit of 20, so five events give 80 and not 75. The
        // severity turns critical at three events, while the score is still 85.
        const QList<std::tuple<int, int, QString>> rates{{1, 95, QStringLiteral("warning")},
                                                         {2, 90, QStringLiteral("warning")},
                                                         {3, 85, QStringLiteral("critical")},
                                                         {5, 80, QStringLiteral("critical")}};
        for (const auto &[events, score, severity] : rates) {
            m = healthy();
            m.rateEvents = events;
            // The number of events goes into the row name to keep the names distinct; the grade
            // follows from the score, with 85 still in the top band.
            QTest::addRow("%d rate events", events)
                << m << score << (score >= 85 ? kExcellent : kGood)
                << QStringList{full, rateSignal(QString::number(events), severity)} << QStringList{rateItem(events)};
        }

        m = healthy();
        // Costs 15 points however the value is shown, which lands exactly on 85, the lowest score
        // of the top grade.
        m.duplicateRisk = 2;
        QTest::newRow("contacts queued twice")
            << m << 85 << kExcellent
            << QStringList{full, line(QStringLiteral("duplicate_risk"), QStringLiteral("مخاطبان تکراری در صف"),
                                      QStringLiteral("2"), QStringLiteral("warning"))}
            << QStringList{duplicateItem(2)};

        m = healthy();
        // Digits make the length easy to count: 20 characters here, 19 in the next row, with the
        // limit lying between them.
        m.body = QStringLiteral("12345678901234567890");
        QTest::newRow("a text of exactly 20 is not short")
            << m << 100 << kExcellent << QStringList{full} << QStringList{kAllWell};
        m.body = QStringLiteral("1234567890123456789");
        QTest::newRow("a text of 19 is short") << m << 92 << kExcellent << QStringList{full} << QStringList{kShortBody};
        // The body is still the 19 characters from the row above; only the media type changed, and
        // that alone lifts the penalty.
        m.mediaType = QStringLiteral("Image");
        QTest::newRow("a short caption with media is not")
            << m << 100 << kExcellent << QStringList{full} << QStringList{kAllWell};
        m = healthy();
        // An empty text raises no item at all, so the short text rule needs at least one
        // character.
        m.body.clear();
        QTest::newRow("an empty text is not short")
            << m << 100 << kExcellent << QStringList{full} << QStringList{kAllWell};

        // Three pending rows give advice only together with the paused status; the earlier row
        // with five pending rows was running and gave none.
        m = withQueue(healthy(), 0, 0, 0, 3);
        m.status = QStringLiteral("paused");
        QTest::newRow("paused with rows left")
            << m << 100 << kExcellent << QStringList{full} << QStringList{pausedQueueItem(3)};

        m = healthy();
        // The score stays at 100, yet the closing item is absent: it depends on the list being
        // empty and not on the score.
        m.frequencyCapDays = 0;
        QTest::newRow("only the missing cap, no closing item")
            << m << 100 << kExcellent << QStringList{full} << QStringList{kNoFrequencyCap};

        m = healthy();
        // Adds a signal and an item of informational weight without touching the score. The item
        // still takes the place of kAllWell.
        m.recurrenceEnabled = true;
        QTest::newRow("recurring") << m << 100 << kExcellent << QStringList{full, kRecurrenceSignal}
                                   << QStringList{kRecurrenceItem};

        // The penalties add up to more than the start: 65 - 8 - 25 - 20 - 20 - 15 is -23, which
        // must read 0. The failure rate is 1 of 2 decided rows, 50 percent, and the uncertain
        // share is 5 of 7 queued rows. The row also fixes the order of signals and recommendations
        // when many rules fire at once.
        m = withQueue(healthy(), 1, 1, 5);
        m.selected = 0;
        m.ready = 0;
        m.body = QStringLiteral("سلام");
        m.rateEvents = 4;
        m.duplicateRisk = 1;
        m.frequencyCapDays = 0;
        QTest::newRow("every penalty: below 0 reads 0")
            << m << 0 << kRisky
            << QStringList{failureSignal(QStringLiteral("50"), QStringLiteral("critical")),
                           uncertainSignal(QString::number(500.0 / 7.0)),
                           rateSignal(QStringLiteral("4"), QStringLiteral("critical")),
                           line(QStringLiteral("duplicate_risk"), QStringLiteral("مخاطبان تکراری در صف"),
                                QStringLiteral("1"), QStringLiteral("warning"))}
            << QStringList{kNoAudience,
                           kShortBody,
                           failureCritical(QStringLiteral("50.0")),
                           uncertainItem(QStringLiteral("71.4")),
                           rateItem(4),
                           duplicateItem(1)};
    }
    void optimisation()
    {
        QFETCH(Metrics, metrics);
        QFETCH(int, score);
        QFETCH(QString, grade);
        QFETCH(QStringList, signalItems);
        QFETCH(QStringList, recommendations);
        const auto verdict = CampaignOptimisation::evaluate(metrics);
        // The lists come before the score because QCOMPARE stops at the first mismatch: a failure
        // then names the rule that differs, where a wrong total would not.
        QCOMPARE(signalLines(verdict.signalItems), signalItems);
        QCOMPARE(recommendationLines(verdict.recommendations), recommendations);
        QCOMPARE(verdict.score, score);
        QCOMPARE(verdict.grade, grade);
    }

    void grades_data()
    {
        // Each band is tested at its lowest score and one below it: 85, 70 and 50 open the top
        // three grades, and the rest down to 0 is risky.
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("grade");
        QTest::newRow("100") << 100 << kExcellent;
        QTest::newRow("85") << 85 << kExcellent;
        QTest::newRow("84") << 84 << kGood;
        QTest::newRow("70") << 70 << kGood;
        QTest::newRow("69") << 69 << kAttention;
        QTest::newRow("50") << 50 << kAttention;
        QTest::newRow("49") << 49 << kRisky;
        QTest::newRow("0") << 0 << kRisky;
    }
    void grades()
    {
        QFETCH(int, score);
        QFETCH(QString, grade);
        QCOMPARE(CampaignOptimisation::gradeFor(score), grade);
    }

    void comparison_data()
    {
        using Figures = CampaignComparison::Figures;
        // Scores count the indicators each side won. There are six of them: the five delta items
        // and the rate events, which have no delta item.
        QTest::addColumn<Figures>("primary");
        QTest::addColumn<Figures>("comparison");
        QTest::addColumn<QStringList>("deltaItems");
        QTest::addColumn<QString>("winner");
        QTest::addColumn<int>("primaryScore");
        QTest::addColumn<int>("comparisonScore");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("recommendations");

        // The reference that most rows use for one side, so that a single changed figure decides
        // the result.
        const Figures same = figures(90, 80, 50, 10, 2, 1);
        QTest::newRow("identical: ties, no advice")
            << same << same << deltas({0, 0, 0, 0, 0}, kAllTies) << QStringLiteral("tie") << 0 << 0 << kNoClearWinner
            << QStringList{};
        // A small gap is no win. The expected delta is computed as 90.05 - 90 because the
        // subtraction does not give exactly 0.05 in binary; six digits print both as 0.05.
        QTest::newRow("0.05 points is a tie")
            << figures(90.05, 80, 50, 10, 2, 1) << same << deltas({90.05 - 90, 0, 0, 0, 0}, kAllTies)
            << QStringLiteral("tie") << 0 << 0 << kNoClearWinner << QStringList{};
        // A gap of 0.2 is enough for a point. One won indicator already makes an overall winner,
        // and a primary that wins receives no advice here.
        QTest::newRow("0.2 points is won")
            << figures(90.2, 80, 50, 10, 2, 1) << same
            << deltas({90.2 - 90, 0, 0, 0, 0}, {QStringLiteral("primary"), QStringLiteral("tie"), QStringLiteral("tie"),
                                                QStringLiteral("tie"), QStringLiteral("tie")})
            << QStringLiteral("primary") << 1 << 0 << kPrimaryBetter << QStringList{};
        // 10 - 4 gives +6: the sign is turned so that fewer failures count for the primary.
        QTest::newRow("fewer failures of the primary count for it")
            << figures(90, 80, 50, 4, 2, 1) << same
            << deltas({0, 0, 0, 6, 0}, {QStringLiteral("tie"), QStringLiteral("tie"), QStringLiteral("tie"),
                                        QStringLiteral("primary"), QStringLiteral("tie")})
            << QStringLiteral("primary") << 1 << 0 << kPrimaryBetter << QStringList{};
        // All five deltas tie, so the single point can only come from the rate events, 2 against
        // 3. Here the lower count wins.
        QTest::newRow("fewer rate events win a point without a delta item")
            << figures(90, 80, 50, 10, 2, 2) << figures(90, 80, 50, 10, 2, 3) << deltas({0, 0, 0, 0, 0}, kAllTies)
            << QStringLiteral("primary") << 1 << 0 << kPrimaryBetter << QStringList{};
        // The mirrored case: 3 - 1 gives two more events in the advice, and the pattern item reads
        // 1 of 1 because the five ties are not counted.
        QTest::newRow("more rate events of the primary")
            << figures(90, 80, 50, 10, 2, 3) << figures(90, 80, 50, 10, 2, 1) << deltas({0, 0, 0, 0, 0}, kAllTies)
            << QStringLiteral("comparison") << 0 << 1 << kComparisonBetter
            << QStringList{moreRateEvents(2), comparisonPattern(1, 1)};
        // The primary wins only uncertainty, 2 - 1 = +1. Rate events are equal and drop out, which
        // leaves five decided indicators. The gaps of 10 and 15 points exceed the limits of 5 and
        // 10, so both advice items appear before the pattern item.
        QTest::newRow("the comparison wins 4 of 5")
            << figures(80, 70, 50, 20, 1, 0) << figures(90, 85, 60, 10, 2, 0)
            << deltas({-10, -15, -10, -10, 1},
                      {QStringLiteral("comparison"), QStringLiteral("comparison"), QStringLiteral("comparison"),
                       QStringLiteral("comparison"), QStringLiteral("primary")})
            << QStringLiteral("comparison") << 1 << 4 << kComparisonBetter
            << QStringList{successBehind(QStringLiteral("10.0")), readinessBehind(QStringLiteral("15.0")),
                           comparisonPattern(4, 5)};
        QTest::newRow("primary uncertain 10 against 6")
            << figures(90, 80, 50, 10, 10, 1) << same
            << deltas({0, 0, 0, 0, -8}, {QStringLiteral("tie"), QStringLiteral("tie"), QStringLiteral("tie"),
                                         QStringLiteral("tie"), QStringLiteral("comparison")})
            << QStringLiteral("comparison") << 0 << 1 << kComparisonBetter
            << QStringList{moreUncertain(QStringLiteral("8.0")), comparisonPattern(1, 1)};
        // 10 - 6 gives +4 for the primary. Its own 6 percent raises no advice, since the item
        // looks at the difference between the two campaigns.
        QTest::newRow("primary uncertain 6 against 10")
            << figures(90, 80, 50, 10, 6, 1) << figures(90, 80, 50, 10, 10, 1)
            << deltas({0, 0, 0, 0, 4}, {QStringLiteral("tie"), QStringLiteral("tie"), QStringLiteral("tie"),
                                        QStringLiteral("tie"), QStringLiteral("primary")})
            << QStringLiteral("primary") << 1 << 0 << kPrimaryBetter << QStringList{};
        // Both gaps are large enough to win points for the comparison, but sit exactly on the
        // advice limits, which must be exceeded. Only the pattern item remains, with 2 of 2.
        QTest::newRow("success behind by exactly 5 and readiness by exactly 10: no advice on them")
            << figures(85, 70, 50, 10, 2, 1) << figures(90, 80, 50, 10, 2, 1)
            << deltas({-5, -10, 0, 0, 0}, {QStringLiteral("comparison"), QStringLiteral("comparison"),
                                           QStringLiteral("tie"), QStringLiteral("tie"), QStringLiteral("tie")})
            << QStringLiteral("comparison") << 0 << 2 << kComparisonBetter << QStringList{comparisonPattern(2, 2)};
    }
    void comparison()
    {
        using Figures = CampaignComparison::Figures;
        QFETCH(Figures, primary);
        QFETCH(Figures, comparison);
        QFETCH(QStringList, deltaItems);
        QFETCH(QString, winner);
        QFETCH(int, primaryScore);
        QFETCH(int, comparisonScore);
        QFETCH(QString, summary);
        QFETCH(QStringList, recommendations);
        // The order of the arguments decides the sign of the deltas and which side the advice
        // addresses; the advice is written for the first one.
        const auto verdict = CampaignComparison::evaluate(primary, comparison);
        QCOMPARE(joined(verdict.signalItems, {QStringLiteral("metric"), QStringLiteral("label"),
                                              QStringLiteral("delta"), QStringLiteral("winner")}),
                 deltaItems);
        QCOMPARE(verdict.winner, winner);
        QCOMPARE(verdict.primaryScore, primaryScore);
        QCOMPARE(verdict.comparisonScore, comparisonScore);
        QCOMPARE(verdict.decisionSummary, summary);
        QCOMPARE(recommendationLines(verdict.recommendations), recommendations);
    }

    void connectionGrades_data()
    {
        QTest::addColumn<Connection>("item");
        QTest::addColumn<QString>("grade");
        // With sent and failed rows the two rates add up to 100, so below 85 percent success
        // the failure rate alone grades a connection risky.
        QTest::newRow("failure exactly 15") << connection(QString(), true, 85, 15, 0) << QStringLiteral("ریسکی");
        // Uncertain rows are left out of the success rate, so 90 sent and none failed is 100
        // percent. The uncertain share, 10 of 100 queued rows, must still make the connection
        // risky.
        QTest::newRow("uncertainty exactly 10 beats success 100")
            << connection(QString(), true, 90, 0, 10) << QStringLiteral("ریسکی");
        // 95 of 100 decided rows reaches the top grade, while the 90 in the next row is only good.
        QTest::newRow("success 95") << connection(QString(), true, 95, 5, 0) << QStringLiteral("عالی");
        QTest::newRow("success 90") << connection(QString(), true, 90, 10, 0) << QStringLiteral("خوب");
        // 849 of 1000 is 84.9 percent success and so 15.1 percent failure, just over the limit
        // that the first row meets exactly.
        QTest::newRow("success 84.9") << connection(QString(), true, 849, 151, 0) << QStringLiteral("ریسکی");
        // Four pending rows decide nothing, so there is no success rate to judge and the grade
        // falls back to needing attention. The next row, with a queue of 0, must come out the same
        // without dividing by zero.
        QTest::newRow("no decided row") << connection(QString(), true, 0, 0, 0, 4) << QStringLiteral("نیازمند توجه");
        QTest::newRow("no row at all") << connection(QString(), true, 0, 0, 0) << QStringLiteral("نیازمند توجه");
    }
    void connectionGrades()
    {
        QFETCH(Connection, item);
        QFETCH(QString, grade);
        QCOMPARE(CampaignRouting::gradeFor(item), grade);
    }

    void routingRecommendations_data()
    {
        QTest::addColumn<QList<Connection>>("connections");
        QTest::addColumn<QStringList>("recommendations");
        // The empty list gives this one item and ends there; the item about no healthy route is
        // not added on top.
        QTest::newRow("no connection") << QList<Connection>{} << QStringList{kNoConnection};
        QTest::newRow("one ready, healthy connection: no advice")
            << QList<Connection>{connection(QStringLiteral("A"), true, 100, 0, 0)} << QStringList{};
        // The second connection has no rows, so only its readiness is reported. The first one's
        // clean record keeps the item about no healthy route away.
        QTest::newRow("one of two not ready") << QList<Connection>{connection(QStringLiteral("A"), true, 100, 0, 0),
                                                                   connection(QStringLiteral("B"), false, 0, 0, 0)}
                                              << QStringList{notAllReady(1, 2)};
        // A fails 16 of 80 decided rows, 20 percent, and has 12 of 100 queued rows uncertain, the
        // 8 pending ones included. It therefore raises two items, failures first. B has nothing
        // sent and does not count as a healthy route, though it is ready.
        QTest::newRow("nothing healthy, one connection failing and uncertain")
            << QList<Connection>{connection(QStringLiteral("A"), true, 64, 16, 12, 8),
                                 connection(QStringLiteral("B"), true, 0, 0, 0)}
            << QStringList{kNoHealthyRoute, connectionFailures(QStringLiteral("A"), QStringLiteral("20.0")),
                           connectionUncertain(QStringLiteral("A"))};
        // B fails 20 of 100 decided rows and C has 20 of 120 queued rows uncertain, about 16.7
        // percent. A is not ready but has only 5 percent failures, so it appears just in the count
        // of 2 of 3.
        QTest::newRow("per connection, in list order after the campaign items")
            << QList<Connection>{connection(QStringLiteral("A"), false, 95, 5, 0),
                                 connection(QStringLiteral("B"), true, 80, 20, 0),
                                 connection(QStringLiteral("C"), true, 100, 0, 20)}
            << QStringList{notAllReady(2, 3), connectionFailures(QStringLiteral("B"), QStringLiteral("20.0")),
                           connectionUncertain(QStringLiteral("C"))};
    }
    void routingRecommendations()
    {
        QFETCH(QList<Connection>, connections);
        QFETCH(QStringList, recommendations);
        // Compares the whole list, so an extra item or a changed order fails as surely as a wrong
        // text.
        QCOMPARE(recommendationLines(CampaignRouting::recommendations(connections)), recommendations);
    }
};

// Runs under QCoreApplication, so the tables need no display. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignInsightRules)
#include "tst_campaigninsightrules.moc"
