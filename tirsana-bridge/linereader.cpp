#include "linereader.h"

namespace bridge {

LineReader::Status LineReader::next(QByteArray &line)
{
    m_line.clear();
    for (;;) {
        const int ch = std::getc(m_in);
        if (ch == EOF) {
            if (std::ferror(m_in))
                return Status::ReadError;
            if (m_line.isEmpty())
                return Status::End;
            break;
        }
        if (ch == '\n')
            break;
        // One byte over the limit is allowed in only as the carriage return of a CRLF line.
        if (m_line.size() > maxLineBytes)
            return Status::TooLong;
        m_line.append(char(ch));
    }
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_line.size() > maxLineBytes)
        return Status::TooLong;
    line = m_line;
    return Status::Line;
}

} // namespace bridge
