#pragma once

#include <QByteArray>

// Reads held back, as a connection meets a disk that does not answer: while the object lives,
// SQLite's default file layer is wrapped so that a read of a file whose name contains namePart,
// made on any thread but the one that built the object, waits until release(). Connections
// opened before it (the program's own, on the test's thread) are not wrapped. Only connections
// opened while it lives use it.
class HeldReads
{
public:
    explicit HeldReads(const QByteArray &namePart);
    // Releases the reads still held.
    ~HeldReads();
    HeldReads(const HeldReads &) = delete;
    HeldReads &operator=(const HeldReads &) = delete;

    bool isActive() const { return m_active; }
    // Reads waiting now.
    int waiting() const;
    // Lets every read through, those waiting and those to come.
    void release();

private:
    bool m_active = false;
};
