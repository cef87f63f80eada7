// Message markup from anyone: formatting must never crash and its parts must stay inside the
// text, in order and without overlap, whatever the markup.
#include "tirsana/text/formatter.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(const tirsana::text::Formatted &f)
{
    if (!f.parts)
        return;
    int lastEnd = 0;
    for (const auto &p : f.parts->parts) {
        if (p.fromIndex < lastEnd || p.length <= 0 || p.fromIndex + p.length > f.text.size())
            std::abort();
        lastEnd = p.fromIndex + p.length;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const tirsana::text::Formatter formatter;
    check(formatter.format(input));
    check(formatter.format(formatter.toMarkdown(input)));
    return 0;
}
