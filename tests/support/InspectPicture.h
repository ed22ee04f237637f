// Pictures of the inspector's window for tests: RGB pixels read from a screenshot file
// or from the GL framebuffer, counts of the line colours, and where a model point lands
// on the screen through the inspector's own camera. Header-only; a test that uses the
// projection links the inspector's window library.
#ifndef INSPECT_PICTURE_H
#define INSPECT_PICTURE_H

#include "InspectCamera.h"
#include "TransformPoint.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows from the top, 3 bytes per pixel

    const std::uint8_t* At(int x, int y) const { return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
    bool Is(int x, int y, const std::uint8_t* color) const { return std::memcmp(At(x, y), color, 3) == 0; }

    // The pixels of exactly this colour (the lines are drawn unlit, so they keep theirs).
    long Count(const std::uint8_t* color) const
    {
        long n = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                n += Is(x, y, color) ? 1 : 0;
            }
        }
        return n;
    }

    // Whether a pixel of the colour lies within radius pixels of (cx, cy).
    bool Near(double cx, double cy, double radius, const std::uint8_t* color) const
    {
        for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); y++) {
            for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); x++) {
                if (x >= 0 && y >= 0 && x < width && y < height && Is(x, y, color)
                    && std::hypot(x - cx, y - cy) <= radius) {
                    return true;
                }
            }
        }
        return false;
    }
};

// Reads a binary PPM (P6, maxval 255) as ImageMagick writes it.
inline bool ReadPpm(const std::string& path, Picture* picture, std::string* why)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture->width >> picture->height >> maxValue;
    in.get();
    if (!in || magic != "P6" || maxValue != 255 || picture->width <= 0 || picture->height <= 0) {
        *why = "not a PPM picture: " + path;
        return false;
    }
    picture->rgb.resize(static_cast<std::size_t>(picture->width) * picture->height * 3);
    in.read(reinterpret_cast<char*>(picture->rgb.data()), static_cast<std::streamsize>(picture->rgb.size()));
    if (!in) {
        *why = "short PPM picture: " + path;
        return false;
    }
    return true;
}

// A point of the model in window pixels (x to the right, y down from the top) as the
// inspector's camera shows it in a framebuffer of width x height.
struct ScreenPoint {
    double x;
    double y;
};

inline ScreenPoint ProjectToPixels(
    const OrbitView& view, const BoundingSphere& sphere, int width, int height, const double* point)
{
    const MatrixR4 modelview = InspectViewMatrix(view, sphere);
    const MatrixR4 projection = InspectProjectionMatrix(view, sphere, width, height);
    const Vector4 eye = TransformPoint(modelview.elements, {point[0], point[1], point[2], 1.0});
    const Vector4 clip = TransformPoint(projection.elements, eye);
    return {(clip[0] / clip[3] + 1.0) * 0.5 * width, (1.0 - clip[1] / clip[3]) * 0.5 * height};
}

// The smallest distance from (x, y) to the segment from a to b.
inline double DistanceToSegment(double x, double y, const ScreenPoint& a, const ScreenPoint& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy) / lengthSquared : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// The pixels of the colour for which far(x, y) holds.
inline long CountWhere(const Picture& picture, const std::uint8_t* color, const std::function<bool(int, int)>& far)
{
    long n = 0;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            n += (picture.Is(x, y, color) && far(x, y)) ? 1 : 0;
        }
    }
    return n;
}

#endif
