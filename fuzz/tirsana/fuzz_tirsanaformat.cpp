// Message markup from anyone: formatting must never crash, its parts must stay inside the
// text, in order and without overlap, and each part's target must be there for its type,
// whatever the markup.
#include "tirsana/text/formatter.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(const tirsana::text::Formatted &f)
{
    if (!f.parts)
        return;
    using tirsana::text::PartType;
    int lastEnd = 0;
    for (const auto &p : f.parts->parts) {
        if (p.fromIndex < lastEnd || p.length <= 0 || p.fromIndex + p.length > f.text.size())
            std::abort();
        lastEnd = p.fromIndex + p.length;
        // Links and mentions always carry a target, code blocks may, the others never do.
        const bool hasTarget = p.target >= 0;
        if (hasTarget && p.target >= f.parts->targets.size())
            std::abort();
        const bool needsTarget = p.type == PartType::Link || p.type == PartType::MentionText;
        if (p.type != PartType::Pre && hasTarget != needsTarget)
            std::abort();
    }
    // Writing the parts reads every target they point to, which the sanitizers watch.
    if (f.parts->toJson().isEmpty())
        std::abort();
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
