// The answers of the upload service come from the network. The first line of the input is
// the part's HTTP status, the rest its answer body, read as the answer to an earlier part and
// to the last. An earlier part passes only with OK or ERROR_TRY_AGAIN, an HTTP error never
// passes, and the last answer either gives the upload's access hash or says why it failed.
#include "fuzz/fuzzcheck.h"
#include "tirsana/files/files.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    bool numeric = false;
    int status = (nl < 0 ? input : input.left(nl)).trimmed().toInt(&numeric);
    if (!numeric)
        status = 200;
    const QByteArray body = nl < 0 ? QByteArray() : input.mid(nl + 1);

    using namespace tirsana::files;
    const auto earlier = readPartAnswer(1, false, status, body);
    const auto last = readPartAnswer(2, true, status, body);
    if (status < 200 || status > 299)
        check(!earlier.ok() && !last.ok());
    if (earlier.ok()) {
        const QString answered = earlier.value().value(QStringLiteral("status")).toString();
        check(answered == QLatin1String("OK") || answered == QLatin1String("ERROR_TRY_AGAIN"));
        check(last.ok() && last.value() == earlier.value());
    }
    if (!last.ok())
        return 0;
    for (const int parts : {0, 2}) {
        const auto hash = uploadedAccessHash(last.value(), parts);
        if (!hash.ok())
            check(!tirsana::errorText(hash.error()).isEmpty());
    }
    return 0;
}
