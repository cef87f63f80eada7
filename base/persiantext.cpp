#include "base/persiantext.h"

namespace PersianText {

QString withoutNonJoiners(const QString &text)
{
    QString result = text;
    result.remove(QChar(0x200C));
    return result;
}

bool sameTyped(const QString &a, const QString &b)
{
    return withoutNonJoiners(a) == withoutNonJoiners(b);
}

void appendSearchForm(const char *utf8, qsizetype size, QByteArray &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8);
    out.reserve(out.size() + size);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char lead = bytes[i];
        const unsigned char next = i + 1 < size ? bytes[i + 1] : 0;
        if (lead == 0xD9) {
            if (next == 0x8A || next == 0x89) { // Arabic yeh, alef maksura: Persian yeh U+06CC
                out.append(char(0xDB)).append(char(0x8C));
                ++i;
                continue;
            }
            if (next == 0x83) { // Arabic kaf: Persian kaf U+06A9
                out.append(char(0xDA)).append(char(0xA9));
                ++i;
                continue;
            }
            if (next >= 0xA0 && next <= 0xA9) { // Arabic-Indic digits
                out.append(char('0' + (next - 0xA0)));
                ++i;
                continue;
            }
            if ((next >= 0x8B && next <= 0x9F) || next == 0xB0 || next == 0x80) { // harakat, superscript alef, tatweel
                ++i;
                continue;
            }
        } else if (lead == 0xDB && next >= 0xB0 && next <= 0xB9) { // Persian digits
            out.append(char('0' + (next - 0xB0)));
            ++i;
            continue;
        } else if (lead == 0xD8 && next >= 0x90 && next <= 0x9A) { // Quranic marks
            ++i;
            continue;
        } else if (lead == 0xE2 && next == 0x80 && i + 2 < size && bytes[i + 2] == 0x8C) { // non-joiner
            i += 2;
            continue;
        }
        out.append(char(lead));
    }
}

QString searchForm(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray folded;
    appendSearchForm(utf8.constData(), utf8.size(), folded);
    return QString::fromUtf8(folded);
}

} // namespace PersianText
