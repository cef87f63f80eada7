/*
 * Holds the small helpers of the update stream: the adapter that lets a listeners chain answer as
 * a Matcher, the stop-dispatch error, and the conversion of kind names, waits and durations for
 * dispatch, redialling and logs.
 */
#include "tirsana/account/updates.h"

namespace tirsana::account {

namespace {
// Passes the stream's questions on to a listeners chain.
class ChainMatcher : public Matcher
{
public:
    explicit ChainMatcher(std::shared_ptr<listeners::MatcherChain> inner) : m_inner(std::move(inner)) {}
    QString kind() const override { return m_inner->kind(); }
    bool match(const Context &ctx, const events::Event &update) const override { return m_inner->match(ctx, update); }

private:
    std::shared_ptr<listeners::MatcherChain> m_inner;
};
} // namespace

std::shared_ptr<Matcher> listenerChain(std::shared_ptr<listeners::MatcherChain> chain)
{
    if (!chain)
        return {};
    return std::make_shared<ChainMatcher>(std::move(chain));
}

Error errStopDispatch()
{
    // One shared instance, so that isStopDispatch has a fixed value to compare with.
    static const Error stop = makeError(QStringLiteral("account: stop dispatch"));
    return stop;
}

bool isStopDispatch(const Error &err)
{
    return isError(err, errStopDispatch());
}

QString capitalizeKind(const QString &name)
{
    QString out;
    const QStringList pieces = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString piece : pieces) {
        // SkipEmptyParts leaves no empty piece, so at(0) is in range.
        const QChar first = piece.at(0);
        if (first >= QLatin1Char('a') && first <= QLatin1Char('z'))
            piece[0] = first.toUpper();
        out += piece;
    }
    return out;
}

qint64 nextBackoffMs(qint64 backoffMs)
{
    // After 32000 ms the doubling would give 64000, so the cap of 60000 applies and then stays.
    return qMin(backoffMs * 2, wsMaxBackoffMs);
}

QString formatDurationMs(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1ms").arg(ms);
    const qint64 minutes = ms / 60000;
    const qint64 restMs = ms % 60000;
    QString seconds = QString::number(restMs / 1000);
    if (restMs % 1000) {
        // Padded to three digits before the zeros come off: 61050 ms leaves 50, written "050" and
        // cut to "05", which gives "1m1.05s".
        QString fraction = QStringLiteral("%1").arg(restMs % 1000, 3, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        seconds += QLatin1Char('.') + fraction;
    }
    return minutes ? QStringLiteral("%1m%2s").arg(minutes).arg(seconds) : seconds + QLatin1Char('s');
}

} // namespace tirsana::account
