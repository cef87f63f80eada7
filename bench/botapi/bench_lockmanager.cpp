// Times the content-lock classifier on texts built to make pattern searches slow, at growing
// sizes, with every lock enabled. Linear behaviour shows as a constant time per kilobyte.
#include "botapi/lockmanager.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QTextStream>

namespace {

// Each name becomes a settings key with the prefix lock_, so "link" is stored as lock_link with
// the value true. A name left out here would leave that lock unset and its search out of the
// timing.
QJsonObject allLocks()
{
    QJsonObject settings;
    for (const char *name : {"link", "english", "phone", "hashtag", "emoji", "mention", "number", "code", "photo",
                             "video", "music", "voice", "gif", "file", "sticker", "poll", "forward", "edit", "reply"})
        settings.insert(QStringLiteral("lock_") + QLatin1String(name), true);
    return settings;
}

// The division rounds down, so one more repeat is added and the surplus cut off: the unit "ab1" at
// size 4096 is repeated 1366 times to 4098 characters and trimmed to 4096. The unit must not be
// empty, since its size is the divisor.
QString fill(const QString &unit, int size)
{
    return unit.repeated(size / unit.size() + 1).left(size);
}

} // namespace

int main()
{
    QTextStream out(stdout);
    const QJsonObject locks = allLocks();
    const QList<QPair<QString, QString>> shapes{
        {QStringLiteral("near-phone"), QStringLiteral("0912345678 ")},
        {QStringLiteral("near-english"), QStringLiteral("ab1")},
        {QStringLiteral("near-number"), QStringLiteral("123 ")},
        {QStringLiteral("near-link"), QStringLiteral("http:/www,t.me")},
        {QStringLiteral("plus98"), QStringLiteral("+98123456789 ")},
        {QStringLiteral("persian-digits"), QStringLiteral("۰۹۱۲۳۴۵۶۷۸۹")},
        {QStringLiteral("single-char"), QStringLiteral("a")},
    };
    qsizetype sink = 0;
    out << "shape            size_kb  runs  us_per_call  ns_per_char\n";
    for (const auto &[name, unit] : shapes) {
        for (int kb : {4, 16, 64}) {
            // The size counts UTF-16 units, not encoded bytes, so the Persian digits give the same
            // number of characters as the Latin shapes.
            const QString text = fill(unit, kb * 1024);
            const QJsonObject message{{QStringLiteral("text"), text}};
            const int runs = 50;
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < runs; ++i)
                sink += LockManager::matchLockViolation(message, locks).size();
            const double ns = double(timer.nsecsElapsed()) / runs;
            // A field width stays set on the stream until it is changed, so it goes back to 0
            // before the line break, which would otherwise be padded too.
            out << qSetFieldWidth(16) << Qt::left << name << qSetFieldWidth(9) << Qt::right << kb << qSetFieldWidth(6)
                << runs << qSetFieldWidth(13) << QString::number(ns / 1000.0, 'f', 1) << qSetFieldWidth(13)
                << QString::number(ns / text.size(), 'f', 2) << qSetFieldWidth(0) << "\n";
        }
    }
    // Printed so that the calls cannot be optimised away.
    out << "violations reported: " << sink << "\n";
    return 0;
}
