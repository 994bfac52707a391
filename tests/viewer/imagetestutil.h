/*
 * Lets a test write bytes to a temporary file, open it as whatever image object the factory picks,
 * and read its frames out. The files vanish with their TempFiles object, so it should outlive the
 * images opened from it.
 */
#pragma once
// Shared helpers of the image object tests: temporary files and opening through the factory.

#include "imagefactory.h"
#include "rawfixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class TempFiles {
public:
    QString path(const QString &name) const { return dir_.filePath(name); }
    QString write(const QString &name, const fixtures::Bytes &bytes) const
    {
        const QString p = path(name);
        // A failed write marks the test as failed but still returns the path.
        EXPECT_TRUE(fixtures::writeFile(p.toStdString(), bytes)) << p.toStdString();
        return p;
    }
    fixtures::Bytes read(const QString &name) const { return fixtures::readFile(path(name).toStdString()); }

private:
    QTemporaryDir dir_;
};

inline std::unique_ptr<imageObject> openFile(const QString &path)
{
    return std::unique_ptr<imageObject>(openImageFile(path));
}

template <class T>
T *as(const std::unique_ptr<imageObject> &o)
{
    // Null when the factory chose another type; the pointer stays owned by o.
    return dynamic_cast<T *>(o.get());
}

// Reads a frame out whole; empty on failure.
inline std::vector<uint8_t> readOut(imageObject &o, int type, int mask)
{
    // Asks for the size first, then insists on exactly that many bytes.
    const int size = o.readFrame(nullptr, 0, type, mask);
    if (size < 0)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(size));
    if (o.readFrame(out.data(), size, type, mask) != size)
        return {};
    return out;
}
