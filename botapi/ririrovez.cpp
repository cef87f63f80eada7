#include "ririrovez.h"

#include "base/clock.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <algorithm>

#ifndef KORVANE_BOTAPI_DEFAULT_BASE_URL
#define KORVANE_BOTAPI_DEFAULT_BASE_URL "https://botapi.rubika.ir/v3"
#endif

namespace {

QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Every spelling in which the token can show up in a text: as set, percent-encoded as it goes
// into the request address, and as Qt writes that address back into its error texts.
QStringList tokenForms(const QString &token)
{
    if (token.isEmpty())
        return {};
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
    QStringList forms{token, encoded};
    const QString prefix = QStringLiteral("http://h/");
    const QString suffix = QStringLiteral("/m");
    const QUrl url(prefix + encoded + suffix, QUrl::TolerantMode);
    const QStringList written{url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()};
    for (const QString &text : written) {
        if (text.startsWith(prefix) && text.endsWith(suffix))
            forms << text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    }
    forms.removeAll(QString());
    forms.removeDuplicates();
    std::sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

} // namespace

RiriroVez::RiriroVez(QObject *parent)
    : QObject(parent), m_baseUrl(resolveBaseUrl()), m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RiriroVez::~RiriroVez()
{
    // Pending work is dropped silently: no handler runs and no signal leaves a dying client.
    m_waiting.clear();
    m_completions.clear();
    const QList<QNetworkReply *> replies = m_inFlight;
    m_inFlight.clear();
    for (QNetworkReply *reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

QString RiriroVez::resolveBaseUrl()
{
    const QString builtIn = withoutTrailingSlash(QStringLiteral(KORVANE_BOTAPI_DEFAULT_BASE_URL));
    const QString override = qEnvironmentVariable("KORVANE_BOTAPI_BASE_URL").trimmed();
    if (override.isEmpty())
        return builtIn;
    const QUrl url(override, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool acceptable =
        url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())));
    if (!acceptable) {
        qWarning().noquote() << "[RiriroVez] KORVANE_BOTAPI_BASE_URL ignored (only https, or http"
                                " on a loopback address, is accepted):"
                             << override;
        return builtIn;
    }
    return withoutTrailingSlash(override);
}

void RiriroVez::setBotToken(const QString &token)
{
    if (token == m_botToken)
        return;
    // Calls queued by cancellation handlers wait until the new token is in place, so that none
    // of them goes out under the old one.
    ++m_pumpHeld;
    cancelAllRequests();
    m_botToken = token;
    m_tokenForms = tokenForms(token);
    --m_pumpHeld;
    emit botTokenChanged();
    pumpRequestQueue();
}

QString RiriroVez::redactToken(const QString &text) const
{
    if (m_botToken.isEmpty())
        return text;
    QString result = text;
    for (const QString &form : m_tokenForms)
        result.replace(form, QStringLiteral("[REDACTED]"), Qt::CaseSensitive);
    return result;
}

void RiriroVez::setClock(Clock *clock)
{
    m_clock = clock;
}

qint64 RiriroVez::nowMs() const
{
    return (m_clock ? m_clock : Clock::system())->nowMs();
}

void RiriroVez::log(QtMsgType type, const QString &line) const
{
    const QString safe = redactToken(line);
    switch (type) {
    case QtDebugMsg:
        qDebug().noquote() << safe;
        break;
    case QtInfoMsg:
        qInfo().noquote() << safe;
        break;
    case QtWarningMsg:
        qWarning().noquote() << safe;
        break;
    default:
        qCritical().noquote() << safe;
        break;
    }
}
