#include "base/bytewords.h"

#include <QtTest>

// Each test on a word finds what the same test on its eight bytes one by one finds: whether a
// byte passes, and which passes first, wherever in the word it sits and whatever the bytes
// beside it are. A borrow or a carry between bytes must never mark a first byte that does not
// pass, nor hide one that does.
class TestByteWords : public QObject
{
    Q_OBJECT

    // Every byte value at every place in words filled with each of the fillers, and a second
    // byte of the same value after it.
    template <class Word, class Byte> static void compareEverywhere(Word wordTest, Byte byteTest, int highest = 255)
    {
        for (const int filler : {0x00, 0x01, 0x1f, 0x20, 0x2f, 0x3a, 0x41, 0x7e, 0x7f, 0x80, 0xff}) {
            if (filler > highest)
                continue;
            for (int value = 0; value <= highest; ++value) {
                for (int at = 0; at < ByteWords::kSize; ++at) {
                    for (int second = at; second < ByteWords::kSize; ++second) {
                        char bytes[ByteWords::kSize];
                        memset(bytes, filler, sizeof bytes);
                        bytes[at] = char(value);
                        bytes[second] = char(value);
                        int first = -1;
                        for (int i = 0; i < ByteWords::kSize && first < 0; ++i) {
                            if (byteTest(static_cast<unsigned char>(bytes[i])))
                                first = i;
                        }
                        const quint64 marks = wordTest(ByteWords::load(bytes));
                        const int found = marks ? int(ByteWords::firstMarked(marks)) : -1;
                        if (found != first)
                            QFAIL(qPrintable(QStringLiteral("byte %1 at %2 and %3 among %4: first %5, not %6")
                                                 .arg(value)
                                                 .arg(at)
                                                 .arg(second)
                                                 .arg(filler)
                                                 .arg(found)
                                                 .arg(first)));
                    }
                }
            }
        }
    }

private slots:
    void wordTestsFindWhatTheBytesShow()
    {
        using namespace ByteWords;
        compareEverywhere([](quint64 w) { return nonAscii(w); }, [](unsigned char b) { return b >= 0x80; });
        compareEverywhere([](quint64 w) { return zero(w); }, [](unsigned char b) { return b == 0; });
        for (const int c : {0x00, 0x0a, 0x22, 0x5c, 0x7f, 0x80, 0xff})
            compareEverywhere([c](quint64 w) { return equal(w, c); }, [c](unsigned char b) { return b == c; });
        for (const int n : {1, 0x20, 0x30, 0x80})
            compareEverywhere([n](quint64 w) { return below(w, n); }, [n](unsigned char b) { return b < n; });
        // Between two bytes holds for words of ASCII alone.
        for (const auto &[low, high] : {std::pair<int, int>{'0', '9'}, {0, 0}, {0, 126}, {'A', 'A'}, {0x7e, 0x7e}})
            compareEverywhere([low, high](quint64 w) { return asciiBetween(w, low, high); },
                              [low, high](unsigned char b) { return b >= low && b <= high; }, 0x7f);
    }
};

QTEST_GUILESS_MAIN(TestByteWords)
#include "tst_bytewords.moc"
