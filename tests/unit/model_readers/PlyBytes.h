// PLY files put together byte by byte for the reader's tests.
#ifndef PLY_BYTES_H
#define PLY_BYTES_H

#include <cstdint>
#include <cstring>
#include <string>

enum class PlyBytesFormat { Ascii, LittleEndian, BigEndian };

inline const char* PlyFormatLine(PlyBytesFormat format)
{
    switch (format) {
    case PlyBytesFormat::Ascii:
        return "format ascii 1.0\n";
    case PlyBytesFormat::LittleEndian:
        return "format binary_little_endian 1.0\n";
    case PlyBytesFormat::BigEndian:
        return "format binary_big_endian 1.0\n";
    }
    return "";
}

// Copies value's bytes as they lie in memory and takes them backwards for bigEndian, so the host
// itself has to be little-endian. The 16-bit value 258 goes out as 02 01, or as 01 02 with
// bigEndian.
template <typename T> void AppendRaw(std::string* out, T value, bool bigEndian)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out->push_back(bytes[bigEndian ? sizeof(T) - 1 - i : i]);
}

// Appends value as the named PLY type: binary in the format's byte order, or as text
// followed by a space.
inline void AppendValue(std::string* out, const std::string& type, double value, PlyBytesFormat format)
{
    if (format == PlyBytesFormat::Ascii) {
        char text[64];
        // Seventeen significant digits bring a double back exactly, and %g writes a whole number
        // such as 3 without a point, so the integer types can use it too.
        std::snprintf(text, sizeof text, "%.17g ", value);
        *out += text;
        return;
    }
    const bool big = format == PlyBytesFormat::BigEndian;
    // value has to fit the named integer type, as converting a double outside its range is
    // undefined. A name no branch matches is written as an eight-byte double, which is how double,
    // float64 and double64 are handled.
    if (type == "char" || type == "int8")
        AppendRaw(out, static_cast<std::int8_t>(value), big);
    else if (type == "uchar" || type == "uint8")
        AppendRaw(out, static_cast<std::uint8_t>(value), big);
    else if (type == "short" || type == "int16")
        AppendRaw(out, static_cast<std::int16_t>(value), big);
    else if (type == "ushort" || type == "uint16")
        AppendRaw(out, static_cast<std::uint16_t>(value), big);
    else if (type == "int" || type == "int32")
        AppendRaw(out, static_cast<std::int32_t>(value), big);
    else if (type == "uint" || type == "uint32")
        AppendRaw(out, static_cast<std::uint32_t>(value), big);
    else if (type == "float" || type == "float32")
        AppendRaw(out, static_cast<float>(value), big);
    else
        AppendRaw(out, value, big);
}

// Ends an ASCII instance's line; binary instances need nothing.
inline void EndInstance(std::string* out, PlyBytesFormat format)
{
    // Turns the space after the last value into the line break, so a value must have been appended
    // before.
    if (format == PlyBytesFormat::Ascii)
        out->back() = '\n';
}

#endif
