#include "soundplayer.h"

#include <QDebug>

namespace Platform {

namespace {

SoundPlayer *g_playerOverride = nullptr;

// No audio output on this platform yet: a valid sound is accepted and not heard. Said once
// per run in the log, so that a missing alert sound has a reason; never waits for anything.
class SilentPlayer : public SoundPlayer
{
public:
    bool playFromMemory(const QByteArray &wavFile) override
    {
        if (!m_told) {
            m_told = true;
            qInfo().noquote() << "[Shop] No audio output on this system; alert sounds are not heard";
        }
        return wavFile.startsWith("RIFF") && wavFile.mid(8, 4) == "WAVE";
    }

private:
    bool m_told = false;
};

} // namespace

SoundPlayer *SoundPlayer::instance()
{
    if (g_playerOverride)
        return g_playerOverride;
    static SilentPlayer player;
    return &player;
}

void SoundPlayer::setInstance(SoundPlayer *player)
{
    g_playerOverride = player;
}

} // namespace Platform
