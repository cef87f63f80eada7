#include "soundplayer.h"

namespace Platform {

namespace {

SoundPlayer *g_override = nullptr;

// No audio output on this platform yet: a valid sound is accepted and not heard.
class SilentPlayer : public SoundPlayer
{
public:
    bool playFromMemory(const QByteArray &wavFile) override
    {
        return wavFile.startsWith("RIFF") && wavFile.mid(8, 4) == "WAVE";
    }
};

} // namespace

SoundPlayer *SoundPlayer::instance()
{
    if (g_override)
        return g_override;
    static SilentPlayer player;
    return &player;
}

void SoundPlayer::setInstance(SoundPlayer *player)
{
    g_override = player;
}

} // namespace Platform
