/*
 * Fills member names into a text by copying the stretches between placeholders, so inserted names
 * are not scanned again.
 */
#include "moderation/membertexts.h"

namespace MemberTexts {

QString render(const QString &text, const QString &name)
{
    static const QLatin1String placeholders[] = {QLatin1String("{name}"), QLatin1String("{user}")};
    const QStringView view(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = view.indexOf(QLatin1Char('{')); at >= 0; at = view.indexOf(QLatin1Char('{'), at + 1)) {
        for (const QLatin1String placeholder : placeholders) {
            if (!view.mid(at).startsWith(placeholder))
                continue;
            if (out.isNull())
                out.reserve(text.size() + name.size());
            out += view.mid(copied, at - copied);
            out += name;
            copied = at + placeholder.size();
            // The loop's at + 1 then resumes right behind the placeholder: in "Hi {name}!" at is
            // 3, copied becomes 9, at 8, and the search continues at 9.
            at = copied - 1;
            break;
        }
    }
    if (out.isNull())
        return text;
    out += view.mid(copied);
    return out;
}

} // namespace MemberTexts
