#pragma once

#include <QByteArray>

namespace Platform {

// The Qt Multimedia back end the program asks for unless the environment names one.
inline constexpr char kMediaBackend[] = "ffmpeg";

// Chooses the program's Qt Multimedia back end: FFmpeg, which Debian's Qt carries inside its
// multimedia library and which plays the service's Ogg/Opus voice and MP4 video with nothing
// more installed. Qt's default there, GStreamer, needs plugin packages of its own, and without
// them Qt crashes as the first player is made. QT_MEDIA_BACKEND set by the operator wins.
// Called before the application object exists; Qt reads the choice when it makes its first
// media object. Answers the back end in force.
QByteArray selectMediaBackend();

} // namespace Platform
