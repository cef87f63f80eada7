#pragma once

// Media. The program plays voice messages and videos of the inbox with Qt Multimedia's FFmpeg back
// end: it sets `QT_MEDIA_BACKEND=ffmpeg` before the application object exists, unless the
// operator's environment names a back end. Debian 12's `libqt6multimedia6` carries both back ends
// (`plugins/multimedia/libffmpegmediaplugin.so` and `libgstreamermediaplugin.so`); FFmpeg's
// libraries come with it, and they decode what the service sends (Ogg/Opus voice, MP4/H.264 and
// WebM video) without another package. Qt's default there, GStreamer, needs plugin packages for its
// own pipeline and for these formats (`gstreamer1.0-plugins-base` for Ogg/Opus, `-good` for MP4 and
// the sound output, `gstreamer1.0-libav` for H.264), which the Qt packages only recommend; without
// them Qt crashes as the first player is made. Qt 6.4's FFmpeg back end in turn crashes when a
// player with sound starts on a machine without a sound output device, so the viewer attaches sound
// only while a device exists: a voice message is then not played and a video plays without sound,
// each with a notice. No page makes a media object before the operator presses "پخش" in the viewer
// (the player is loaded then, and dropped with the viewer), and a player that cannot be made or
// cannot read the file says so in Persian.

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
