// The data-centre discovery answer comes from the network: parsing must never crash, and an
// accepted answer always names an API address ending in one "/" and a secure stream address.
#include "tirsana/transport/transport.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = tirsana::transport::parseDcs(body);
    if (!parsed.ok())
        return 0;
    const tirsana::transport::DCConfig &dc = parsed.value();
    if (!dc.apiUrl.endsWith(QLatin1Char('/')) || dc.apiUrl.endsWith(QLatin1String("//")))
        std::abort();
    if (!dc.wssUrl.startsWith(QLatin1String("wss://"), Qt::CaseInsensitive))
        std::abort();
    return 0;
}
