/*
 * Builds small media files in memory, byte by byte, so that tests need no sample files. The Ogg
 * side wraps Opus packets into pages with a checksum each; the AVI side nests RIFF chunks from the
 * inside out, because a chunk's size must be known before its data is written. put() writes the
 * little-endian numbers for both.
 */
#include "mediafiles.h"

#include <QList>
#include <QtEndian>
#include <array>

namespace {

// The template argument fixes the width of the field: put<quint32>(out, 0) appends four bytes
// although 0 is an int.
template <typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Ogg's page checksum: CRC-32 with the polynomial 0x04C11DB7, not reflected, no final xor.
quint32 oggCrc(const QByteArray &data)
{
    // Each entry is the remainder of one byte placed in the top eight bits, so that oggCrc() can
    // work through a byte per step. The table is built once, on first use.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            t[i] = r;
        }
        return t;
    }();
    quint32 crc = 0;
    for (const char c : data)
        crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(c)) & 0xFF];
    return crc;
}

enum PageFlag : quint8 { Continued = 1, First = 2, Last = 4 };

QByteArray oggPage(const QList<QByteArray> &packets, qint64 granule, quint32 sequence, quint8 flags)
{
    QByteArray lacing;
    QByteArray body;
    for (const QByteArray &packet : packets) {
        qsizetype left = packet.size();
        // A packet's length is written as a run of 255s closed by a smaller value: 600 gives 255,
        // 255, 90, and 255 gives 255, 0. The closing value marks the packet's end, so it is
        // written even when it is 0.
        for (; left >= 255; left -= 255)
            lacing.append(char(255));
        lacing.append(char(left));
        body.append(packet);
    }
    QByteArray page("OggS");
    page.append(char(0)).append(char(flags));
    put<qint64>(page, granule);
    put<quint32>(page, 0x4B4F5256u); // the stream's serial number
    put<quint32>(page, sequence);
    put<quint32>(page, 0); // checksum, filled in below
    // The count of lacing values is a single byte, so the packets of a page may need 255 of them
    // at most; 25 silent frames of 3 bytes need 25.
    page.append(char(lacing.size())).append(lacing).append(body);
    // The checksum covers the whole page with its own field still zero. That field starts at byte
    // 22: 4 for "OggS", 1 version, 1 flags, 8 granule, 4 serial and 4 sequence.
    const quint32 crc = oggCrc(page);
    qToLittleEndian(crc, page.data() + 22);
    return page;
}

QByteArray riffChunk(const char *id, const QByteArray &data)
{
    QByteArray chunk(id, 4);
    put<quint32>(chunk, quint32(data.size()));
    chunk.append(data);
    // Chunks start at even offsets. The pad byte is not part of the stored size: 3 bytes of data
    // store 3 but take 12 bytes with the 8-byte header.
    if (data.size() % 2)
        chunk.append(char(0));
    return chunk;
}

QByteArray riffList(const char *type, const QByteArray &data)
{
    return riffChunk("LIST", QByteArray(type, 4) + data);
}

} // namespace

namespace MediaFiles {

QByteArray silentOggOpus(int milliseconds)
{
    constexpr int kSamplesPerFrame = 960; // 20 ms at 48 kHz
    constexpr int kFramesPerPage = 25;
    constexpr quint16 kPreSkip = 312;
    // A whole 20 ms frame of silence: CELT, full band, mono, one frame.
    static const QByteArray silence("\xF8\xFF\xFE", 3);

    QByteArray head("OpusHead");
    head.append(char(1)).append(char(1)); // version, one channel
    put<quint16>(head, kPreSkip);
    put<quint32>(head, 48000);
    put<qint16>(head, 0); // output gain
    head.append(char(0)); // mapping family: mono or stereo
    QByteArray tags("OpusTags");
    const QByteArray vendor("korvane tests");
    put<quint32>(tags, quint32(vendor.size()));
    tags.append(vendor);
    put<quint32>(tags, 0);

    // Each of the two headers has a page of its own with granule 0, and audio pages go on from
    // sequence 2.
    QByteArray file = oggPage({head}, 0, 0, First) + oggPage({tags}, 0, 1, 0);
    // Rounds up to whole frames, with at least one: 50 ms gives 69 / 20 = 3 frames, and 0 ms gives
    // 1.
    const int frames = qMax(1, (milliseconds + 19) / 20);
    quint32 sequence = 2;
    for (int done = 0; done < frames; done += kFramesPerPage) {
        const int count = qMin(kFramesPerPage, frames - done);
        const QList<QByteArray> packets(count, silence);
        const bool last = done + count >= frames;
        // The granule is the running sample count at the page's end. 1000 ms makes 50 frames on
        // two pages, with granules 24000 and 48000, and only the second is marked Last.
        file += oggPage(packets, qint64(done + count) * kSamplesPerFrame, sequence++, last ? Last : 0);
    }
    return file;
}

QByteArray rawVideoAvi(int frames, int width, int height)
{
    constexpr quint32 kFramesPerSecond = 10;
    const quint32 frameBytes = quint32(width * height * 3);

    QByteArray main;
    // The first value is the duration of a frame in microseconds, 1000000 / 10 = 100000; the
    // second is the data rate in bytes per second.
    for (const quint32 value :
         {1000000u / kFramesPerSecond, frameBytes * kFramesPerSecond, 0u, 0x10u /* has an index */, quint32(frames), 0u,
          1u, frameBytes, quint32(width), quint32(height), 0u, 0u, 0u, 0u})
        put<quint32>(main, value);

    QByteArray stream("vids");
    put<quint32>(stream, 0); // handler: uncompressed
    for (const quint32 value : {0u, 0u, 0u, 1u, kFramesPerSecond, 0u, quint32(frames), frameBytes, 0xFFFFFFFFu, 0u})
        put<quint32>(stream, value); // flags, priority and language, initial frames, scale, rate, ...
    for (const qint16 value : {qint16(0), qint16(0), qint16(width), qint16(height)})
        put<qint16>(stream, value);

    QByteArray format;
    // The size of this header itself, which the fields up to the end of the loop below fill
    // exactly.
    put<quint32>(format, 40);
    put<qint32>(format, width);
    put<qint32>(format, height);
    put<quint16>(format, 1);
    put<quint16>(format, 24);
    for (const quint32 value : {0u, frameBytes, 0u, 0u, 0u, 0u})
        put<quint32>(format, value);

    const QByteArray header = riffList(
        "hdrl", riffChunk("avih", main) + riffList("strl", riffChunk("strh", stream) + riffChunk("strf", format)));

    QByteArray movie;
    QByteArray index;
    // Index offsets count from the "movi" type word, so the first chunk lies at 4. For 2 x 2
    // pixels a chunk takes 8 + 12 = 20 bytes, and the offsets run 4, 24, 44.
    quint32 offset = 4;
    for (int i = 0; i < frames; ++i) {
        QByteArray pixels;
        pixels.reserve(qsizetype(frameBytes));
        // The colour shifts from frame to frame, so neighbouring frames differ: frame 0 is 0, 80,
        // 200 and frame 1 is 12, 80, 195.
        const char pixel[3] = {char((i * 12) % 256), char(80), char(200 - (i * 5) % 200)};
        for (int p = 0; p < width * height; ++p)
            pixels.append(pixel, 3);
        const QByteArray chunk = riffChunk("00db", pixels);
        index.append("00db");
        put<quint32>(index, 0x10); // a key frame
        put<quint32>(index, offset);
        // The size of the data alone, without chunk header or padding, whereas offset advances by
        // the whole chunk.
        put<quint32>(index, frameBytes);
        offset += quint32(chunk.size());
        movie.append(chunk);
    }
    const QByteArray body = QByteArray("AVI ") + header + riffList("movi", movie) + riffChunk("idx1", index);
    return riffChunk("RIFF", body);
}

} // namespace MediaFiles
