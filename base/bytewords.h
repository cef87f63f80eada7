#pragma once

#include <QtAlgorithms>
#include <QtEndian>
#include <QtGlobal>

// Eight bytes of a text tested at once, for scanners that pass over long runs of plain ASCII
// looking for the few bytes that matter. Each test gives marks: the high bit of a byte of the
// result set for bytes that pass. The first marked byte (in text order) is always one that
// passes, and marks exist exactly when one does; marks after the first may be wrong (a
// borrow of the first can spill into the next byte), so a caller goes on from the first.
namespace ByteWords {

constexpr qsizetype kSize = qsizetype(sizeof(quint64));
constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighs = 0x8080808080808080ULL;

// The eight bytes at from, the first of them lowest, on every platform.
inline quint64 load(const char *from)
{
    return qFromLittleEndian<quint64>(from);
}

// Where the first marked byte is, 0 to 7; marks must not be 0.
inline qsizetype firstMarked(quint64 marks)
{
    return qsizetype(qCountTrailingZeroBits(marks) / 8);
}

// Bytes of 0x80 or above; every mark is right.
constexpr quint64 nonAscii(quint64 word)
{
    return word & kHighs;
}

// Zero bytes.
constexpr quint64 zero(quint64 word)
{
    return (word - kOnes) & ~word & kHighs;
}

// Bytes that are c.
constexpr quint64 equal(quint64 word, unsigned char c)
{
    return zero(word ^ (kOnes * c));
}

// Bytes below n (n at most 128).
constexpr quint64 below(quint64 word, unsigned char n)
{
    return (word - kOnes * n) & ~word & kHighs;
}

// In a word of ASCII alone, the bytes from low to high, both included (high below 127); every
// mark is right.
constexpr quint64 asciiBetween(quint64 word, unsigned char low, unsigned char high)
{
    // Each byte plus (127 - high) passes 127 exactly when the byte is above high, and each
    // byte plus (128 - low) reaches 128 exactly when it is low or above; no sum carries into
    // the next byte, since every byte is below 128.
    const quint64 aboveHigh = word + kOnes * (127 - high);
    const quint64 fromLow = word + kOnes * (128 - low);
    return fromLow & ~aboveHigh & kHighs;
}

} // namespace ByteWords
