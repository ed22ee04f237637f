#include "ModelReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

using meshcheck::EdgeOffender;
using meshcheck::MeshCounts;

using meshcheck::MeshOffenders;

// A kind of problem: its names, what it does to the picture, and where its count and
// offenders are. An offender list holds either elements (triangles or vertices) or edges.
struct KindInfo {
    const char* jsonName;
    const char* title; // in the problems and details sections
    const char* meaning;
    std::size_t MeshCounts::*count;
    std::vector<std::uint32_t> MeshOffenders::*elements;
    std::vector<EdgeOffender> MeshOffenders::*edges;
};

// In the order the report lists them.
const KindInfo kKinds[] = {
    {"degenerate_triangles", "degenerate triangles",
        "triangles of zero area have no facing; they draw nothing and upset smoothing and normal generation",
        &MeshCounts::degenerateTriangles, &MeshOffenders::degenerateTriangles, nullptr},
    // The key says "zero" only; the count takes in the non-finite normals too.
    {"zero_normals", "zero or non-finite normals",
        "these vertices have no direction to be lit from; they shade black or as noise", &MeshCounts::zeroNormals,
        &MeshOffenders::zeroNormals, nullptr},
    {"non_unit_normals", "non-unit normals",
        "normals of the wrong length make the light too bright or too dim unless the shader normalises them",
        &MeshCounts::nonUnitNormals, &MeshOffenders::nonUnitNormals, nullptr},
    {"flipped_normals", "flipped normals",
        "normals that point into the surface light it from behind: lit sides look dark and dark sides lit",
        &MeshCounts::flippedNormals, &MeshOffenders::flippedNormals, nullptr},
    {"boundary_edges", "boundary edges",
        "edges of one triangle: the surface has holes or open borders (expected for open sheets)",
        &MeshCounts::boundaryEdges, nullptr, &MeshOffenders::boundaryEdges},
    {"non_manifold_edges", "non-manifold edges",
        "edges of three or more triangles (fins, inner walls): the surface has no clear inside and outside",
        &MeshCounts::nonManifoldEdges, nullptr, &MeshOffenders::nonManifoldEdges},
    {"inconsistent_edges", "inconsistent edges",
        "neighbouring triangles wound in opposite directions: with back-face culling one of them vanishes",
        &MeshCounts::inconsistentEdges, nullptr, &MeshOffenders::inconsistentEdges},
};

const KindInfo& kDegenerateKind = kKinds[0];

std::size_t CountOf(const MeshCounts& counts, const KindInfo& info)
{
    return counts.*info.count;
}

// One offender as the details list it: which mesh, which vertices (one for a normal,
// three for a triangle, two for an edge) and where.
struct Offender {
    std::size_t reportMesh; // index into ModelReport::meshes
    std::uint32_t index; // the triangle's or vertex's index; the first vertex of an edge
    std::uint32_t vertices[3];
    int vertexCount;
};

// The first `limit` offenders of a kind, over the meshes in order.
std::vector<Offender> FirstOffenders(
    const LoadedModel& model, const ModelReport& report, const KindInfo& info, std::size_t limit)
{
    std::vector<Offender> found;
    for (std::size_t m = 0; m < report.meshes.size() && found.size() < limit; ++m) {
        const MeshOffenders& offenders = report.meshes[m].check.offenders;
        const LoadedMesh& mesh = model.meshes[report.meshes[m].meshIndex];
        if (info.elements != nullptr) {
            const std::vector<std::uint32_t>& elements = offenders.*info.elements;
            for (std::size_t i = 0; i < elements.size() && found.size() < limit; ++i) {
                const std::uint32_t e = elements[i];
                if (&info == &kDegenerateKind)
                    found.push_back({m, e, {mesh.indices[3 * e], mesh.indices[3 * e + 1], mesh.indices[3 * e + 2]}, 3});
                else
                    found.push_back({m, e, {e, 0, 0}, 1});
            }
        } else {
            const std::vector<EdgeOffender>& edges = offenders.*info.edges;
            for (std::size_t i = 0; i < edges.size() && found.size() < limit; ++i)
                found.push_back({m, edges[i].first, {edges[i].first, edges[i].second, 0}, 2});
        }
    }
    return found;
}

// The centre of the offender's vertices, in the mesh's coordinates.
void OffenderPosition(const LoadedMesh& mesh, const Offender& offender, double position[3])
{
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int i = 0; i < offender.vertexCount; ++i)
            sum += mesh.positions[3 * static_cast<std::size_t>(offender.vertices[i]) + k];
        position[k] = sum / offender.vertexCount;
    }
}

std::string MeshLabel(const LoadedModel& model, const AnalysedMesh& mesh)
{
    const std::string& name = model.meshes[mesh.meshIndex].name;
    return std::to_string(mesh.meshIndex) + (name.empty() ? "" : " " + name);
}

// Text report ----------------------------------------------------------------------

struct Column {
    const char* title;
    std::vector<std::string> cells;
    bool left;
};

void PrintTable(std::FILE* out, const LoadedModel& model, const ModelReport& report)
{
    std::vector<Column> columns {{"mesh", {}, true}, {"vertices", {}, false}, {"triangles", {}, false},
        {"normals", {}, true}, {"degenerate", {}, false}, {"zero", {}, false}, {"non-unit", {}, false},
        {"flipped", {}, false}, {"boundary", {}, false}, {"non-manifold", {}, false}, {"inconsistent", {}, false}};
    const auto addRow = [&](const std::string& label, std::size_t vertices, std::size_t triangles,
                            const std::string& normals, const MeshCounts& counts) {
        columns[0].cells.push_back(label);
        columns[1].cells.push_back(std::to_string(vertices));
        columns[2].cells.push_back(std::to_string(triangles));
        columns[3].cells.push_back(normals);
        for (std::size_t k = 0; k < std::size(kKinds); ++k)
            columns[4 + k].cells.push_back(std::to_string(CountOf(counts, kKinds[k])));
    };
    for (const AnalysedMesh& analysed : report.meshes) {
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        addRow(MeshLabel(model, analysed), analysed.check.counts.vertices, mesh.TriangleCount(),
            mesh.HasNormals() ? "yes" : "no", analysed.check.counts);
    }
    addRow("total", report.vertices, report.triangles,
        std::to_string(report.meshes.size() - report.meshesWithoutNormals) + "/" + std::to_string(report.meshes.size()),
        report.total);
    std::vector<std::size_t> widths;
    for (const Column& column : columns) {
        std::size_t width = std::string(column.title).size();
        for (const std::string& cell : column.cells)
            width = std::max(width, cell.size());
        widths.push_back(width);
    }
    const auto printRow = [&](std::size_t row) {
        std::string line;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string& text = row == 0 ? std::string(columns[c].title) : columns[c].cells[row - 1];
            const std::string pad(widths[c] - text.size(), ' ');
            line += (c == 0 ? "" : "  ") + (columns[c].left ? text + pad : pad + text);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    };
    for (std::size_t row = 0; row <= columns[0].cells.size(); ++row)
        printRow(row);
}

void PrintProblems(std::FILE* out, const ModelReport& report)
{
    bool any = report.meshesWithoutNormals != 0;
    for (const KindInfo& info : kKinds)
        any = any || CountOf(report.total, info) != 0;
    if (report.meshes.empty()) {
        std::fprintf(out, "\nno meshes with triangles to check\n");
        return;
    }
    if (!any) {
        std::fprintf(out, "\nno problems found\n");
        return;
    }
    std::fprintf(out, "\nproblems:\n");
    if (report.meshesWithoutNormals != 0)
        std::fprintf(out,
            "  meshes without normals: %zu: a viewer has to make up normals for them, so they shade as it "
            "guesses, not as their author meant\n",
            report.meshesWithoutNormals);
    for (const KindInfo& info : kKinds) {
        if (const std::size_t count = CountOf(report.total, info))
            std::fprintf(out, "  %s: %zu: %s\n", info.title, count, info.meaning);
    }
}

void PrintDetails(
    std::FILE* out, const LoadedModel& model, const ModelReport& report, const KindInfo& info, std::size_t details)
{
    const std::vector<Offender> offenders = FirstOffenders(model, report, info, details);
    if (offenders.empty())
        return;
    std::fprintf(out, "\nfirst %s:\n", info.title);
    for (const Offender& offender : offenders) {
        const AnalysedMesh& analysed = report.meshes[offender.reportMesh];
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        std::string what;
        if (offender.vertexCount == 3)
            what = "triangle " + std::to_string(offender.index) + " (vertices " + std::to_string(offender.vertices[0])
                + ", " + std::to_string(offender.vertices[1]) + ", " + std::to_string(offender.vertices[2]) + ")";
        else if (offender.vertexCount == 2)
            what = "edge of vertices " + std::to_string(offender.vertices[0]) + " and "
                + std::to_string(offender.vertices[1]);
        else
            what = "vertex " + std::to_string(offender.index);
        double at[3];
        OffenderPosition(mesh, offender, at);
        std::fprintf(out, "  mesh %s: %s at (%.9g, %.9g, %.9g)\n", MeshLabel(model, analysed).c_str(), what.c_str(),
            at[0], at[1], at[2]);
    }
}

// JSON report ----------------------------------------------------------------------

// A JSON string: control characters escaped, and bytes that are not UTF-8 (model
// files carry names in any encoding) replaced by U+FFFD.
std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
            ++i;
        } else if (c < 0x80) {
            json += static_cast<char>(c);
            ++i;
        } else {
            // Lead byte ranges and second-byte limits exclude overlong forms and surrogates.
            std::size_t length = 0;
            unsigned char low = 0x80, high = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                length = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                length = 3;
                low = c == 0xE0 ? 0xA0 : 0x80;
                high = c == 0xED ? 0x9F : 0xBF;
            } else if (c >= 0xF0 && c <= 0xF4) {
                length = 4;
                low = c == 0xF0 ? 0x90 : 0x80;
                high = c == 0xF4 ? 0x8F : 0xBF;
            }
            bool valid = length != 0 && i + length <= size && bytes[i + 1] >= low && bytes[i + 1] <= high;
            for (std::size_t k = 2; valid && k < length; ++k)
                valid = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xBF;
            if (valid) {
                json.append(text, i, length);
                i += length;
            } else {
                json += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    return json + "\"";
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void PrintJsonCounts(std::FILE* out, const MeshCounts& counts)
{
    for (const KindInfo& info : kKinds)
        std::fprintf(out, ", \"%s\": %zu", info.jsonName, CountOf(counts, info));
}

void PrintJsonDetails(std::FILE* out, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    std::fprintf(out, ", \"details\": {");
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        std::fprintf(out, "%s\"%s\": [", k == 0 ? "" : ", ", kKinds[k].jsonName);
        const std::vector<Offender> offenders = FirstOffenders(model, report, kKinds[k], details);
        for (std::size_t i = 0; i < offenders.size(); ++i) {
            const Offender& offender = offenders[i];
            const AnalysedMesh& analysed = report.meshes[offender.reportMesh];
            std::fprintf(out, "%s{\"mesh\": %zu", i == 0 ? "" : ", ", analysed.meshIndex);
            if (offender.vertexCount == 1)
                std::fprintf(out, ", \"vertex\": %u", offender.index);
            else if (offender.vertexCount == 3)
                std::fprintf(out, ", \"triangle\": %u", offender.index);
            std::fprintf(out, ", \"vertices\": [");
            for (int v = 0; v < offender.vertexCount; ++v)
                std::fprintf(out, "%s%u", v == 0 ? "" : ", ", offender.vertices[v]);
            double at[3];
            OffenderPosition(model.meshes[analysed.meshIndex], offender, at);
            std::fprintf(out, "], \"position\": [%s, %s, %s]}", JsonNumber(at[0]).c_str(), JsonNumber(at[1]).c_str(),
                JsonNumber(at[2]).c_str());
        }
        std::fprintf(out, "]");
    }
    std::fprintf(out, "}");
}

} // namespace

ModelReport AnalyseModel(const LoadedModel& model, const meshcheck::CheckOptions& options)
{
    ModelReport report;
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const LoadedMesh& mesh = model.meshes[m];
        report.points += mesh.pointCount;
        report.lines += mesh.lineCount;
        if (mesh.TriangleCount() == 0)
            continue;
        AnalysedMesh analysed;
        analysed.meshIndex = m;
        analysed.check = meshcheck::CheckMesh(mesh.View(), options);
        report.total += analysed.check.counts;
        report.vertices += analysed.check.counts.vertices;
        report.triangles += mesh.TriangleCount();
        report.meshesWithoutNormals += mesh.HasNormals() ? 0 : 1;
        report.meshes.push_back(std::move(analysed));
    }
    return report;
}

int ReportExitStatus(const ModelReport& report)
{
    for (const AnalysedMesh& mesh : report.meshes) {
        if (mesh.check.counts.HasSevereProblems())
            return 1;
    }
    return 0;
}

void PrintTextReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    std::fprintf(out, "file: %s\n", file.c_str());
    std::fprintf(out, "reader: %s\n", model.reader.c_str());
    std::fprintf(out, "meshes: %zu with triangles", report.meshes.size());
    if (report.points != 0 || report.lines != 0)
        std::fprintf(out, "; not analysed: %zu points, %zu lines", report.points, report.lines);
    std::fprintf(out, "\n\n");
    PrintTable(out, model, report);
    PrintProblems(out, report);
    if (details == 0)
        return;
    for (const KindInfo& info : kKinds)
        PrintDetails(out, model, report, info, details);
}

void PrintJsonReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    std::fprintf(out, "{\"file\": %s, \"reader\": %s, \"meshes\": [", JsonString(file).c_str(),
        JsonString(model.reader).c_str());
    for (std::size_t i = 0; i < report.meshes.size(); ++i) {
        const AnalysedMesh& analysed = report.meshes[i];
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        // The index in the file's scene, the number the details and the text report use:
        // meshes without triangles are left out of the list, so its positions differ.
        std::fprintf(out, "%s{\"index\": %zu, \"name\": %s, \"vertices\": %zu, \"triangles\": %zu, \"has_normals\": %s",
            i == 0 ? "" : ", ", analysed.meshIndex, JsonString(mesh.name).c_str(), analysed.check.counts.vertices,
            mesh.TriangleCount(), mesh.HasNormals() ? "true" : "false");
        PrintJsonCounts(out, analysed.check.counts);
        std::fprintf(out, "}");
    }
    std::fprintf(out,
        "], \"total\": {\"meshes\": %zu, \"meshes_without_normals\": %zu, \"vertices\": %zu, "
        "\"triangles\": %zu",
        report.meshes.size(), report.meshesWithoutNormals, report.vertices, report.triangles);
    PrintJsonCounts(out, report.total);
    std::fprintf(out, ", \"points\": %zu, \"lines\": %zu}", report.points, report.lines);
    if (details != 0)
        PrintJsonDetails(out, model, report, details);
    std::fprintf(out, "}\n");
}
