#pragma once

#include <QObject>

class CommandHandler;

// One concern of the moderation bot with the state it owns. A part reaches the bindings, the
// clock, the senders and the signals through the face, and another part only through the
// face, so that a file's name tells which state its code may touch.
class ModerationPart : public QObject
{
public:
    explicit ModerationPart(CommandHandler &face) : m_face(face) {}

protected:
    CommandHandler &m_face;
};
