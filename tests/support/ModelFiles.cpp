/*
 * Writes a triangle mesh to disk as PLY or STL, in text or binary. WriteModelFile opens a
 * FileWriter and hands it to WritePly or WriteStl, which build the bytes in a string with the
 * Append helpers and offer that string to Put after each vertex or triangle. Put writes it out in
 * chunks of about a megabyte, so a mesh of millions of triangles needs little extra memory. A
 * failed write is remembered in the FileWriter and reported by Close, which therefore has to come
 * last.
 */
#include "ModelFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Triangle {
    float corner[3][3];
    float normal[3];
};

// Takes the normal from the cross product of the two edges leaving corner 0, so its direction
// follows the winding of the indices. Corners (0,0,0), (2,0,0), (0,2,0) give n = (0,0,4), length 4
// and normal (0,0,1). Each index must be below positions.size() / 3.
Triangle TriangleAt(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices, std::size_t t)
{
    Triangle triangle {};
    for (int k = 0; k < 3; ++k)
        std::memcpy(triangle.corner[k], &positions[3 * indices[3 * t + k]], sizeof triangle.corner[k]);
    const float(*c)[3] = triangle.corner;
    const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    // Doubles keep these products, and their squares below, from overflowing or vanishing for
    // edges that a float can still hold.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i)
        triangle.normal[i] = length > 0 ? static_cast<float>(n[i] / length) : 0.0f;
    return triangle;
}

// Reverses the bytes for big endian, which takes the host to be little endian: 1.0f goes out as 00
// 00 80 3f, or as 3f 80 00 00.
void AppendFloat(std::string* out, float value, bool bigEndian)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    for (int i = 0; i < 4; ++i)
        out->push_back(bytes[bigEndian ? 3 - i : i]);
}

void AppendUint(std::string* out, std::uint32_t value, bool bigEndian)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    for (int i = 0; i < 4; ++i)
        out->push_back(bytes[bigEndian ? 3 - i : i]);
}

// Spaces go between the values only, and end follows the last one, so a caller can pass " " to
// continue the line with more values.
void AppendText(std::string* out, const float* values, int count, const char* end)
{
    char text[48];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, i + 1 < count ? "%.9g " : "%.9g", static_cast<double>(values[i]));
        *out += text;
    }
    *out += end;
}

class FileWriter {
public:
    FileWriter(const std::string& path, std::string* error)
        : path(path)
        , error(error)
        , file(std::fopen(path.c_str(), "wb"))
    {
        if (file == nullptr)
            *error = "cannot create " + path;
    }
    ~FileWriter()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool Ok() const { return file != nullptr && ok; }
    // Writes the buffer out once it holds a megabyte, or always when flush.
    void Put(std::string* buffer, bool flush = false)
    {
        if (file == nullptr || (!flush && buffer->size() < (1u << 20)))
            return;
        // After one failed write ok stays false and later buffers are dropped unwritten, yet still
        // cleared, so the caller's string does not keep growing.
        ok = ok && std::fwrite(buffer->data(), 1, buffer->size(), file) == buffer->size();
        buffer->clear();
    }
    bool Close()
    {
        // fclose writes out what stdio still buffers, so a full disk may show up only here. The
        // pointer is nulled either way, because the stream is gone even when fclose fails and the
        // destructor must not close it again.
        const bool closed = file != nullptr && std::fclose(file) == 0;
        file = nullptr;
        ok = ok && closed;
        if (!ok)
            *error = "cannot write " + path;
        return ok;
    }

private:
    std::string path;
    std::string* error;
    std::FILE* file;
    bool ok = true;
};

// The header fixes the layout of what follows, so vertices carry normals exactly when it declares
// them. Normals, when not empty, must be as long as positions. In binary a vertex takes 12 bytes,
// or 24 with normals, and a face 13.
void WritePly(FileWriter* writer, ModelFileFormat format, const std::vector<float>& positions,
    const std::vector<float>& normals, const std::vector<std::uint32_t>& indices)
{
    const bool ascii = format == ModelFileFormat::PlyAscii, big = format == ModelFileFormat::PlyBigEndian;
    const std::size_t vertices = positions.size() / 3, triangles = indices.size() / 3;
    std::string out = std::string("ply\nformat ")
        + (ascii      ? "ascii"
                : big ? "binary_big_endian"
                      : "binary_little_endian")
        + " 1.0\nelement vertex " + std::to_string(vertices)
        + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (!normals.empty())
        out += "property float nx\nproperty float ny\nproperty float nz\n";
    out += "element face " + std::to_string(triangles) + "\nproperty list uchar uint vertex_indices\nend_header\n";
    for (std::size_t v = 0; v < vertices; ++v) {
        if (ascii) {
            AppendText(&out, &positions[3 * v], 3, normals.empty() ? "\n" : " ");
            if (!normals.empty())
                AppendText(&out, &normals[3 * v], 3, "\n");
        } else {
            for (int c = 0; c < 3; ++c)
                AppendFloat(&out, positions[3 * v + c], big);
            for (std::size_t c = 0; c < (normals.empty() ? 0 : 3); ++c)
                AppendFloat(&out, normals[3 * v + c], big);
        }
        writer->Put(&out);
    }
    for (std::size_t t = 0; t < triangles; ++t) {
        if (ascii) {
            out += "3 " + std::to_string(indices[3 * t]) + " " + std::to_string(indices[3 * t + 1]) + " "
                + std::to_string(indices[3 * t + 2]) + "\n";
        } else {
            out.push_back('\3');
            for (int k = 0; k < 3; ++k)
                AppendUint(&out, indices[3 * t + k], big);
        }
        writer->Put(&out);
    }
    writer->Put(&out, true);
}

void WriteStl(
    FileWriter* writer, bool ascii, const std::vector<float>& positions, const std::vector<std::uint32_t>& indices)
{
    const std::size_t triangles = indices.size() / 3;
    std::string out;
    if (ascii) {
        out = "solid generated\n";
    } else {
        out = "binary STL written for a test";
        // A binary STL starts with an 80-byte header followed by the triangle count, so the 29
        // characters are padded with 51 spaces. Each facet then takes 50 bytes: 12 for the normal,
        // 36 for the corners and 2 for the attribute count.
        out.resize(80, ' ');
        AppendUint(&out, static_cast<std::uint32_t>(triangles), false);
    }
    for (std::size_t t = 0; t < triangles; ++t) {
        const Triangle triangle = TriangleAt(positions, indices, t);
        if (ascii) {
            out += "  facet normal ";
            AppendText(&out, triangle.normal, 3, "\n    outer loop\n");
            for (const float* corner : triangle.corner) {
                out += "      vertex ";
                AppendText(&out, corner, 3, "\n");
            }
            out += "    endloop\n  endfacet\n";
        } else {
            for (float value : triangle.normal)
                AppendFloat(&out, value, false);
            for (const float* corner : triangle.corner) {
                for (int c = 0; c < 3; ++c)
                    AppendFloat(&out, corner[c], false);
            }
            out.append(2, '\0');
        }
        writer->Put(&out);
    }
    if (ascii)
        out += "endsolid generated\n";
    writer->Put(&out, true);
}

} // namespace

std::string ModelFileSuffix(ModelFileFormat format)
{
    switch (format) {
    case ModelFileFormat::PlyAscii:
        return "_ascii.ply";
    case ModelFileFormat::PlyLittleEndian:
        return "_le.ply";
    case ModelFileFormat::PlyBigEndian:
        return "_be.ply";
    case ModelFileFormat::StlAscii:
        return "_ascii.stl";
    case ModelFileFormat::StlBinary:
        return "_binary.stl";
    }
    return "";
}

bool WriteModelFile(const std::string& path, ModelFileFormat format, const std::vector<float>& positions,
    const std::vector<float>& normals, const std::vector<std::uint32_t>& indices, std::string* error)
{
    FileWriter writer(path, error);
    if (!writer.Ok())
        return false;
    // STL has no place for vertex normals, so normals is not used for it.
    if (format == ModelFileFormat::StlAscii || format == ModelFileFormat::StlBinary)
        WriteStl(&writer, format == ModelFileFormat::StlAscii, positions, indices);
    else
        WritePly(&writer, format, positions, normals, indices);
    return writer.Close();
}

const std::vector<LargeModelFile>& LargeModelFiles()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. For example, 2500 slices and 1001 stacks give 2 * 2500 * 1000 = 5,000,000 triangles.
    static const std::vector<LargeModelFile> files = {
        {"ply_binary_1M", ModelFileFormat::PlyLittleEndian, 1000, 501},
        {"ply_binary_5M", ModelFileFormat::PlyLittleEndian, 2500, 1001},
        {"stl_binary_1M", ModelFileFormat::StlBinary, 1000, 501},
        {"stl_binary_2M", ModelFileFormat::StlBinary, 1000, 1001},
        {"ply_ascii_1M", ModelFileFormat::PlyAscii, 1000, 501},
        {"stl_ascii_1M", ModelFileFormat::StlAscii, 1000, 501},
    };
    return files;
}
