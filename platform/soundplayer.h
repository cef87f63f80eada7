#pragma once

#include <QByteArray>

namespace Platform {

// Plays a short sound held in memory (a whole WAV file), without waiting for it to end.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual bool playFromMemory(const QByteArray &wavFile) = 0;

    static SoundPlayer *instance();
    static void setInstance(SoundPlayer *player); // tests; nullptr restores the default
};

} // namespace Platform
