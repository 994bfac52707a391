#pragma once
// One NV12 picture (luma plane, then the interleaved U, V plane, rows without padding) in a
// buffer of its own, shared by the player and the widget: it lives as long as its last user.
// The player posts pictures into the widget's mailbox; at most one waits there, a newer one
// replaces it.

#include <QByteArray>

#include <memory>
#include <mutex>

struct Nv12Picture
{
    int width = 0;
    int height = 0;
    QByteArray bytes; // width * height * 3 / 2 (chroma rows of width bytes, height / 2 of them)
};
using Nv12PicturePtr = std::shared_ptr<const Nv12Picture>;

class PictureMailbox
{
public:
    // Puts a picture in; true when the box was empty (the caller then signals the widget).
    bool post(Nv12PicturePtr picture)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasEmpty = !m_waiting;
        m_waiting = std::move(picture);
        return wasEmpty;
    }
    Nv12PicturePtr take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_waiting);
    }
    void clear() { take(); }

private:
    std::mutex m_mutex;
    Nv12PicturePtr m_waiting;
};
