/*
 * Substitutes characters through fixed tables and makes random letters. decodeAuth and deriveKey
 * both map ASCII letters and digits by their offset in a table; deriveKey also checks the shape of
 * its input and reorders it first. randomSecret is independent of them and draws from OpenSSL's
 * generator.
 */
#include "tirsana/security/security.h"
#include "tirsana_protocol_tables.h"

#include <QRegularExpression>
#include <openssl/rand.h>

namespace tirsana::security {

QString decodeAuth(const QString &text)
{
    QString out = text;
    // Characters other than ASCII letters and digits pass unchanged, and the length stays the
    // same.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            c = QLatin1Char(tables::authLower[u - 'a']);
        else if (u >= 'A' && u <= 'Z')
            c = QLatin1Char(tables::authUpper[u - 'A']);
        else if (u >= '0' && u <= '9')
            c = QLatin1Char(tables::authDigit[u - '0']);
    }
    return out;
}

Result<QString> deriveKey(const QString &auth)
{
    const qsizetype bytes = auth.toUtf8().size();
    if (bytes != 32)
        return makeError(QStringLiteral("security: auth length must be %1, got %2").arg(32).arg(bytes));
    static const QRegularExpression run(QStringLiteral("[^\\t\\n\\f\\r ]{8}"));
    QStringList chunks;
    auto it = run.globalMatch(auth);
    while (it.hasNext())
        chunks.append(it.next().captured(0));
    // The 32 bytes must be used up by four runs of 8, so one tab, line break, form feed or space
    // anywhere leaves at most 31 characters, hence three runs, and is refused.
    if (chunks.size() != 4)
        return makeError(QStringLiteral("security: auth cannot be split into 4 chunks of 8 characters"));
    QString joined;
    for (int index : tables::keyOrder)
        joined += chunks.at(index);
    QString key;
    key.reserve(32);
    for (qsizetype i = 0; i < joined.size(); ++i) {
        const char32_t u = joined.at(i).isHighSurrogate() && i + 1 < joined.size()
                               ? QChar::surrogateToUcs4(joined.at(i), joined.at(i + 1))
                               : joined.at(i).unicode();
        if (u > 0xffff)
            ++i;
        // Anything outside letters and digits is folded onto 26 entries: '-' is 45, and 45 % 26 =
        // 19.
        if (u >= 'a' && u <= 'z')
            key += QLatin1Char(tables::keyLower[u - 'a']);
        else if (u >= 'A' && u <= 'Z')
            key += QLatin1Char(tables::keyUpper[u - 'A']);
        else if (u >= '0' && u <= '9')
            key += QLatin1Char(tables::keyDigit[u - '0']);
        else
            key += QLatin1Char(tables::keyOther[u % 26]);
    }
    return key;
}

Result<QString> randomSecret(int n)
{
    if (n < 1)
        return QString();
    QString out;
    out.reserve(n);
    // Rejected bytes can leave a batch short, so batches of 64 are drawn until n letters are
    // there. 233 still gives 'z'; allowing 234 to 255 would favour 'a' to 'v'.
    while (out.size() < n) {
        unsigned char buf[64];
        if (RAND_bytes(buf, sizeof buf) != 1)
            return wrapError(QStringLiteral("security: rand int: %w"), makeError(openSslError()));
        for (unsigned char b : buf) {
            // 234 = 9 * 26: rejecting the rest keeps every letter equally likely.
            if (b < 234 && out.size() < n)
                out += QLatin1Char(char('a' + b % 26));
        }
    }
    return out;
}

} // namespace tirsana::security
