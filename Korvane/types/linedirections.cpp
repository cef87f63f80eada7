#include "linedirections.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

LineDirections::LineDirections(QObject *parent) : QObject(parent)
{
}

void LineDirections::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    disconnect(m_changes);
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text) {
        m_changes = connect(m_text, &QTextDocument::contentsChange, this,
                            [this](int position, int, int added) { markLines(position, added); });
        markLines(0, m_text->characterCount());
    }
    emit documentChanged();
}

Qt::LayoutDirection LineDirections::directionOf(QStringView line)
{
    bool leftToRight = false;
    for (const QChar c : line) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        case QChar::DirL:
            leftToRight = true;
            break;
        default:
            break;
        }
    }
    return leftToRight ? Qt::LeftToRight : Qt::LayoutDirectionAuto;
}

void LineDirections::markLines(int position, int length)
{
    // Setting a line's format is itself a change of the document's contents.
    if (m_marking || !m_text)
        return;
    m_marking = true;
    // One edit for all the lines: the document lays out again once, not once per line (which,
    // for many lines added at once, lays the whole document out again for each of them).
    QTextCursor cursor(m_text);
    cursor.beginEditBlock();
    QTextBlock block = m_text->findBlock(position);
    const QTextBlock last = m_text->findBlock(position + length);
    for (; block.isValid(); block = block.next()) {
        const Qt::LayoutDirection direction = directionOf(block.text());
        if (block.blockFormat().layoutDirection() != direction) {
            QTextBlockFormat format = block.blockFormat();
            format.setLayoutDirection(direction);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        if (block == last)
            break;
    }
    cursor.endEditBlock();
    m_marking = false;
}
