/*
 * Decodes Base64 in one pass once line breaks are removed and the length is checked; error offsets
 * count in that shortened text.
 */
#include "tirsana/security/security.h"

namespace tirsana::security {

Result<QByteArray> decodeBase64Strict(const QByteArray &input, Base64Alphabet alphabet, bool padded)
{
    auto illegal = [](qsizetype at) {
        return makeError(QStringLiteral("illegal base64 data at input byte %1").arg(at));
    };
    auto valueOf = [alphabet](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (alphabet == Base64Alphabet::Standard) {
            if (c == '+')
                return 62;
            if (c == '/')
                return 63;
        } else {
            if (c == '-')
                return 62;
            if (c == '_')
                return 63;
        }
        return -1;
    };
    // Line breaks are skipped wherever they stand.
    QByteArray text = input;
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    const qsizetype n = text.size();
    qsizetype dataLen = n;
    if (padded) {
        // Padded text comes in groups of four: six characters fail at offset 4, where the
        // incomplete group starts.
        if (n % 4 != 0)
            return illegal(n - n % 4);
        // At most two '=' are taken off the end; a further one stays in the data, where valueOf
        // rejects it.
        while (dataLen > 0 && text.at(dataLen - 1) == '=' && n - dataLen < 2)
            --dataLen;
    } else if (n % 4 == 1) {
        // One leftover character holds 6 bits, too few for a byte.
        return illegal(n - 1);
    }
    QByteArray out;
    out.reserve(n / 4 * 3 + 3);
    quint32 acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataLen; ++i) {
        const int v = valueOf(text.at(i));
        if (v < 0)
            return illegal(i);
        acc = (acc << 6) | quint32(v);
        bits += 6;
        // "QQ" gives 16 twice: acc is 1040 with 12 bits, so 1040 >> 4 appends 65 and 4 bits
        // remain.
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xff));
        }
    }
    if (padded && dataLen % 4 == 1)
        return illegal(dataLen);
    return out;
}

} // namespace tirsana::security
