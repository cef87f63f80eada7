// Welcome and goodbye templates are written by group admins and the names by members: the
// rendering must never crash, put the name exactly where a placeholder stood and read the
// name's own text literally. The input is the template, then a NUL, then the name.
#include "fuzz/fuzzcheck.h"
#include "moderation/membertexts.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = input.indexOf('\0');
    const QString text = QString::fromUtf8(cut < 0 ? input : input.left(cut));
    // A member's name is short (the service's names are a few dozen characters); every
    // placeholder holds one copy of it, so a long name in a long template only measures the
    // size of the answer.
    const QString name = cut < 0 ? QStringLiteral("{user}") : QString::fromUtf8(input.mid(cut + 1)).left(256);

    const QString rendered = MemberTexts::render(text, name);
    // With a marker that is no placeholder's character, one pass is the same as replacing each
    // placeholder in turn; a name goes where the marker went, whatever it holds.
    const QString marker(QChar(0xFFFF));
    const QString marked = MemberTexts::render(text, marker);
    QString expected = text;
    expected.replace(QStringLiteral("{name}"), marker).replace(QStringLiteral("{user}"), marker);
    check(marked == expected);
    const qsizetype placeholders = marked.count(marker) - text.count(marker);
    check(placeholders >= 0);
    check(rendered.size() == text.size() + placeholders * (name.size() - 6));
    check(MemberTexts::render(QStringLiteral("{name}"), name) == name);
    return 0;
}
