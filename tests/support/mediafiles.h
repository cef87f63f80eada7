#pragma once

#include <QByteArray>

// Small media files made on the spot, so that tests of playing need no sample of anyone else.
namespace MediaFiles {

// A voice message as the service sends one: Ogg with one mono Opus stream at 48 kHz, holding
// `milliseconds` (rounded up to 20 ms frames) of silence.
QByteArray silentOggOpus(int milliseconds);

// A video without sound: an AVI of `frames` uncompressed 24-bit frames of width by height
// pixels at 10 frames a second, each a shade further from the first.
QByteArray rawVideoAvi(int frames, int width = 64, int height = 48);

} // namespace MediaFiles
