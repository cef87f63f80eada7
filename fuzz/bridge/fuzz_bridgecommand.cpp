// Command lines come from another process: decoding must never crash, and a line either
// decodes into a command or carries an error text for the "error" answer.
#include "tirsana-bridge/command.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const bridge::DecodedCommand decoded = bridge::decodeCommand(line);
    if (decoded.ok != decoded.error.isEmpty())
        std::abort();
    return 0;
}
