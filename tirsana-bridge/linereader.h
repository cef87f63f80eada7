#pragma once

#include <QByteArray>
#include <cstdio>

namespace bridge {

// Reads command lines of at most maxLineBytes (the line feed and a carriage return before it
// not counted). The buffer starts small and grows only as far as the longest line needs.
class LineReader
{
public:
    static constexpr qsizetype maxLineBytes = 2 * 1024 * 1024;

    enum class Status { Line, End, TooLong, ReadError };

    explicit LineReader(std::FILE *in = stdin) : m_in(in) { m_line.reserve(4096); }

    // The next line in `line`; a last line without a line feed still counts as a line.
    Status next(QByteArray &line);

private:
    std::FILE *m_in;
    QByteArray m_line;
};

} // namespace bridge
