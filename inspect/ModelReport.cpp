/*
 * Checks each mesh with triangles in its own coordinates and the whole model as placed in world
 * space, then prints the findings as text or JSON. AnalyseModel fills the ModelReport that the
 * printers read; its placements point into the LoadedModel, so both must be kept together and the
 * model left unchanged. The printers go through meshcheck::kProblemKinds and use member pointers
 * to reach a kind's count and its offenders. ElementFinder turns the model-wide numbers of those
 * offenders into a mesh, a placement, an element and a world position. The string forms run the
 * same printers into memory.
 */
#include "ModelReport.h"

#include "JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

using meshcheck::EdgeOffender;
using meshcheck::MeshCounts;
using meshcheck::MeshOffenders;
using meshcheck::ProblemKind;
using meshcheck::TrianglePair;

// Where the report finds a kind's offenders in the model's check, and its column in
// the table.
struct KindView {
    // The key that ViewOf compares. Of the four lists below, a row sets exactly one and leaves the
    // others null; ElementFinder::First reads the offenders according to which one it is.
    std::size_t MeshCounts::*count; // which kind of meshcheck::kProblemKinds
    const char* column;
    std::vector<std::uint32_t> MeshOffenders::*vertices;
    std::vector<std::uint32_t> MeshOffenders::*triangles;
    std::vector<EdgeOffender> MeshOffenders::*edges;
    std::vector<TrianglePair> MeshOffenders::*pairs;
};

// The order of the rows is free, since they are found by their count pointer; the order of the
// table's columns comes from kProblemKinds. Boundary loops are held as edge offenders, so the
// details show each entry as an edge.
const KindView kKindViews[] = {
    {&MeshCounts::zeroNormals, "zero", &MeshOffenders::zeroNormals, nullptr, nullptr, nullptr},
    {&MeshCounts::flippedNormals, "flipped", &MeshOffenders::flippedNormals, nullptr, nullptr, nullptr},
    {&MeshCounts::inconsistentEdges, "inconsistent", nullptr, nullptr, &MeshOffenders::inconsistentEdges, nullptr},
    {&MeshCounts::insideOut, "inside-out", nullptr, &MeshOffenders::insideOut, nullptr, nullptr},
    {&MeshCounts::nonUnitNormals, "non-unit", &MeshOffenders::nonUnitNormals, nullptr, nullptr, nullptr},
    {&MeshCounts::degenerateTriangles, "degenerate", nullptr, &MeshOffenders::degenerateTriangles, nullptr, nullptr},
    {&MeshCounts::duplicateTriangles, "duplicate", nullptr, nullptr, nullptr, &MeshOffenders::duplicateTriangles},
    {&MeshCounts::nonManifoldEdges, "non-manifold", nullptr, nullptr, &MeshOffenders::nonManifoldEdges, nullptr},
    {&MeshCounts::nonManifoldVertices, "nm-vertices", &MeshOffenders::nonManifoldVertices, nullptr, nullptr, nullptr},
    {&MeshCounts::selfIntersections, "self-int", nullptr, nullptr, nullptr, &MeshOffenders::selfIntersections},
    {&MeshCounts::boundaryEdges, "boundary", nullptr, nullptr, &MeshOffenders::boundaryEdges, nullptr},
    {&MeshCounts::boundaryLoops, "loops", nullptr, nullptr, &MeshOffenders::boundaryLoops, nullptr},
};

// The result refers to the static table, so it stays valid for the whole run.
const KindView& ViewOf(const ProblemKind& kind)
{
    for (const KindView& view : kKindViews) {
        if (view.count == kind.count)
            return view;
    }
    // Every kind has its view; a kind added to the table without one is a programming error.
    std::abort();
}

std::size_t CountOf(const MeshCounts& counts, const ProblemKind& kind)
{
    // The dot binds tighter than the .* operator, so this reads the member of counts that
    // kind.count points to.
    return counts.*kind.count;
}

// Counted at the model level only.
bool ModelOnly(const ProblemKind& kind)
{
    // The answer depends on the kind alone. When the model is one untransformed mesh, that mesh's
    // check does search for self-intersections, yet its own row still shows none and the model row
    // gives the number.
    return kind.count == &MeshCounts::selfIntersections;
}

// One element an offender is made of: a vertex or a triangle of a mesh, in the mesh's
// numbers, and where it is (for a triangle, its centre).
struct Element {
    std::size_t mesh = 0; // scene index
    // Indexes ModelReport::placements, not LoadedModel::placements: the report's list leaves out
    // meshes without triangles and adds the meshes no node uses, so the two can number
    // differently.
    std::size_t placement = 0; // of the model
    bool triangle = false;
    std::uint32_t index = 0;
    std::uint32_t vertices[3] = {0, 0, 0}; // a triangle's corners
    // Has to start at zero, because a triangle's centre is summed into it corner by corner.
    double position[3] = {0.0, 0.0, 0.0};
};

// An offender: one element (a vertex, a triangle) or two (an edge's ends, a pair of
// triangles).
struct Offender {
    // The second element holds something only when count is 2.
    Element elements[2];
    int count = 1;
    // Tells the two ends of an edge from a pair of triangles, which also has two elements.
    bool edge = false;

    void Centre(double at[3]) const
    {
        // For two elements this is the point midway between them: ends at (0, 0, 0) and (2, 4, 0)
        // give (1, 2, 0). For a pair of triangles it lies midway between their centres, so it need
        // not be on either of them.
        for (int k = 0; k < 3; ++k)
            at[k] = count == 1 ? elements[0].position[k] : (elements[0].position[k] + elements[1].position[k]) / 2;
    }
};

// Looks elements up in the meshes' own coordinates or, for the model, in world space.
class ElementFinder {
public:
    ElementFinder(const LoadedModel& model, const ModelReport& report)
        : model_(model)
        , report_(report)
    {
    }

    Element MeshVertex(std::size_t mesh, std::uint32_t vertex) const
    {
        // The vertex must exist in the mesh; nothing here checks it. The position is in the mesh's
        // own coordinates.
        Element element;
        element.mesh = mesh;
        element.index = vertex;
        // Widened before multiplying: the loader allows vertex numbers up to 2^31 - 1, and three
        // times 1,500,000,000 is already past what 32 bits hold.
        const float* p = model_.meshes[mesh].positions.data() + 3 * static_cast<std::size_t>(vertex);
        for (int k = 0; k < 3; ++k)
            element.position[k] = p[k];
        return element;
    }

    Element MeshTriangle(std::size_t mesh, std::uint32_t triangle) const
    {
        Element element;
        element.mesh = mesh;
        element.triangle = true;
        element.index = triangle;
        const LoadedMesh& loaded = model_.meshes[mesh];
        // Each corner adds a third of its position, which gives the centre: (0, 0, 0), (3, 0, 0)
        // and (0, 3, 0) make (1, 1, 0).
        for (int i = 0; i < 3; ++i) {
            element.vertices[i] = loaded.indices[3 * static_cast<std::size_t>(triangle) + i];
            const Element corner = MeshVertex(mesh, element.vertices[i]);
            for (int k = 0; k < 3; ++k)
                element.position[k] += corner.position[k] / 3;
        }
        return element;
    }

    Element ModelVertex(std::uint32_t vertex) const
    {
        // The model check numbers vertices through all placements in a row. With placements of 8
        // and 4 vertices, model vertex 10 is vertex 2 of placement 1, and placementMesh tells
        // which scene mesh that is.
        const meshcheck::Location at = meshcheck::LocateVertex(report_.placements, vertex);
        Element element = InPlacement(MeshVertex(report_.placementMesh[at.placement], at.index), at.placement);
        // InPlacement has set the position to zero, so adding with weight 1 stores the world
        // position itself.
        AddWorldPosition(vertex, 1.0, element.position);
        return element;
    }

    Element ModelTriangle(std::uint32_t triangle) const
    {
        // Triangles are numbered through the placements as vertices are, but with their own
        // running count, so they need their own lookup.
        const meshcheck::Location at = meshcheck::LocateTriangle(report_.placements, triangle);
        Element element = InPlacement(MeshTriangle(report_.placementMesh[at.placement], at.index), at.placement);
        // The corners are numbers within the mesh, while PlacedPosition wants model-wide ones, so
        // the vertices of all earlier placements are added. With placements of 8, 4 and 6
        // vertices, a triangle of placement 2 gets firstVertex 12, and its corner 3 is model
        // vertex 15.
        std::uint32_t firstVertex = 0;
        for (std::size_t p = 0; p < at.placement; ++p)
            firstVertex += static_cast<std::uint32_t>(report_.placements[p].mesh.vertexCount);
        // The centre is summed afresh from the placed corners; the one MeshTriangle found in mesh
        // coordinates has been dropped by InPlacement.
        for (const std::uint32_t corner : element.vertices)
            AddWorldPosition(firstVertex + corner, 1.0 / 3, element.position);
        return element;
    }

    // The first `limit` offenders of a kind in the model.
    std::vector<Offender> First(const KindView& view, std::size_t limit) const
    {
        std::vector<Offender> found;
        // Always the model's offenders, never those of a single mesh's check, so the numbers in
        // them are model-wide and go through ModelVertex or ModelTriangle.
        const MeshOffenders& offenders = report_.Model().offenders;
        // Stops the loops at the limit, so no more elements are looked up than are shown; a limit
        // of 0 gives an empty list.
        const auto room = [&] { return found.size() < limit; };
        // The last branch takes the pairs without testing the pointer, so a row of kKindViews must
        // set one of its lists.
        if (view.vertices != nullptr) {
            for (std::size_t i = 0; i < (offenders.*view.vertices).size() && room(); ++i)
                found.push_back(One(ModelVertex((offenders.*view.vertices)[i])));
        } else if (view.triangles != nullptr) {
            for (std::size_t i = 0; i < (offenders.*view.triangles).size() && room(); ++i)
                found.push_back(One(ModelTriangle((offenders.*view.triangles)[i])));
        } else if (view.edges != nullptr) {
            for (std::size_t i = 0; i < (offenders.*view.edges).size() && room(); ++i) {
                const EdgeOffender& edge = (offenders.*view.edges)[i];
                // Each end is located by itself, since the model check can join points of
                // different placements and the two ends may then belong to different meshes.
                found.push_back(Two(ModelVertex(edge.first), ModelVertex(edge.second), true));
            }
        } else {
            for (std::size_t i = 0; i < (offenders.*view.pairs).size() && room(); ++i) {
                const TrianglePair& pair = (offenders.*view.pairs)[i];
                found.push_back(Two(ModelTriangle(pair.first), ModelTriangle(pair.second), false));
            }
        }
        return found;
    }

private:
    // The element of a mesh check, moved to a placement of the model: its position is
    // to be given in world space.
    static Element InPlacement(Element element, std::size_t placement)
    {
        // Works on its own copy of the element. The mesh, index and corner numbers stay those of
        // the mesh, which is what the report prints.
        element.placement = placement;
        // Without this the world position would be added on top of the one in mesh coordinates.
        for (double& coordinate : element.position)
            coordinate = 0.0;
        return element;
    }

    // Adds weight times the world position of a model vertex to position.
    void AddWorldPosition(std::uint32_t vertex, double weight, double position[3]) const
    {
        // Only the placed point is a float; the weighted sum is kept in double. The callers'
        // weights add up to 1: one vertex with 1, or three corners with a third each.
        float world[3];
        meshcheck::PlacedPosition(report_.placements, vertex, world);
        for (int k = 0; k < 3; ++k)
            position[k] += weight * world[k];
    }

    static Offender One(const Element& element)
    {
        // The defaults, a count of 1 and edge false, already fit a single element.
        Offender offender;
        offender.elements[0] = element;
        return offender;
    }
    static Offender Two(const Element& first, const Element& second, bool edge)
    {
        Offender offender;
        offender.elements[0] = first;
        offender.elements[1] = second;
        offender.count = 2;
        offender.edge = edge;
        return offender;
    }

    const LoadedModel& model_;
    const ModelReport& report_;
};

// How many placements each scene mesh has in the model.
std::vector<std::size_t> PlacementCounts(const LoadedModel& model, const ModelReport& report)
{
    // Indexed by scene mesh. A mesh without triangles stays at 0, as the report does not place it;
    // one used by two nodes gets 2, which makes WhereText name the placement.
    std::vector<std::size_t> counts(model.meshes.size(), 0);
    for (const std::size_t mesh : report.placementMesh)
        ++counts[mesh];
    return counts;
}

std::string MeshLabel(const LoadedModel& model, std::size_t meshIndex)
{
    // The number comes first because a name may be empty or shared by several meshes: mesh 3 reads
    // "3 wheel" with a name and "3" without.
    const std::string& name = model.meshes[meshIndex].name;
    return std::to_string(meshIndex) + (name.empty() ? "" : " " + name);
}

std::string MeshLabel(const LoadedModel& model, const AnalysedMesh& mesh)
{
    // Uses the scene index stored in the entry, not the entry's place in report.meshes, which
    // skips meshes without triangles.
    return MeshLabel(model, mesh.meshIndex);
}

// Text report ----------------------------------------------------------------------

struct Column {
    std::string title;
    // One cell per row, without the title. All columns of a table must hold equally many, since
    // PrintColumns takes the number of rows from the first.
    std::vector<std::string> cells;
    bool left;
};

std::string Number(double value)
{
    // Nine significant digits with sign, point and exponent take at most 16 characters, so the
    // buffer has room for any finite value.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void PrintColumns(std::FILE* out, const std::vector<Column>& columns)
{
    // The widths must be known before the first line is written, so a first pass takes the widest
    // text of each column, its title included. At least one column is required.
    std::vector<std::size_t> widths;
    for (const Column& column : columns) {
        std::size_t width = column.title.size();
        for (const std::string& cell : column.cells)
            width = std::max(width, cell.size());
        widths.push_back(width);
    }
    // Row 0 is the line of titles and row r shows cell r - 1, which is why the loop runs one past
    // the number of cells.
    for (std::size_t row = 0; row <= columns[0].cells.size(); ++row) {
        std::string line;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string& text = row == 0 ? columns[c].title : columns[c].cells[row - 1];
            // The width is the maximum over these very texts, so the subtraction cannot go below
            // zero. Under the title "vertices" a cell "24" gets 6 spaces, put before it in a
            // right-aligned column.
            const std::string pad(widths[c] - text.size(), ' ');
            line += (c == 0 ? "" : "  ") + (columns[c].left ? text + pad : pad + text);
        }
        // A left-aligned last column, or an empty last cell, would otherwise leave padding at the
        // end of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// A row per mesh, the totals, and the model (its vertices and triangles those of the
// placements). Self-intersections are searched in the model only.
void PrintTable(std::FILE* out, const LoadedModel& model, const ModelReport& report)
{
    std::vector<Column> columns {
        {"mesh", {}, true}, {"vertices", {}, false}, {"triangles", {}, false}, {"normals", {}, true}};
    // The kinds follow the four fixed columns in the order of kProblemKinds, so kind k is column 4
    // + k; addRow depends on that offset.
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k)
        columns.push_back({ViewOf(meshcheck::kProblemKinds[k]).column, {}, false});
    const auto addRow = [&](const std::string& label, std::size_t vertices, std::size_t triangles,
                            const std::string& normals, const MeshCounts& counts, bool isModel) {
        // Each call adds one cell to every column, which keeps them equally long as PrintColumns
        // needs.
        columns[0].cells.push_back(label);
        columns[1].cells.push_back(std::to_string(vertices));
        columns[2].cells.push_back(std::to_string(triangles));
        columns[3].cells.push_back(normals);
        for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
            const ProblemKind& kind = meshcheck::kProblemKinds[k];
            // A dash means the kind was not counted for this row, which a 0 would hide.
            columns[4 + k].cells.push_back(ModelOnly(kind) && !isModel ? "-" : std::to_string(CountOf(counts, kind)));
        }
    };
    for (const AnalysedMesh& analysed : report.meshes) {
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        // Stored zero normals count as none here, the same rule by which AnalyseModel counts
        // meshesWithoutNormals, so the "yes" cells agree with the total row.
        const bool normals = mesh.HasNormals() && !analysed.StoresZeroNormals();
        addRow(MeshLabel(model, analysed), analysed.check.counts.vertices, mesh.TriangleCount(), normals ? "yes" : "no",
            analysed.check.counts, false);
    }
    // Sums the meshes once each, however often they are placed. Its normals cell gives the meshes
    // with normals out of all: 3 meshes of which 1 has none read "2/3".
    addRow("total", report.vertices, report.triangles,
        std::to_string(report.meshes.size() - report.meshesWithoutNormals) + "/" + std::to_string(report.meshes.size()),
        report.total, false);
    // Counts each placement: a mesh of 12 triangles used by two nodes adds 12 to the total row and
    // 24 to this one. The normals cell stays empty but must be added all the same.
    addRow("model", report.Model().counts.vertices, report.placedTriangles, "", report.Model().counts, true);
    PrintColumns(out, columns);
}

std::string Counted(std::size_t count, const char* one, const char* many)
{
    // Zero takes the plural: "0 points", "1 point".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void PrintMeasures(std::FILE* out, const ModelReport& report)
{
    const MeshCounts& counts = report.Model().counts;
    // The temporary strings behind the c_str() calls live until the end of this statement, so they
    // are still there when fprintf reads them.
    std::fprintf(out, "model: %s, %s, %s (%zu closed), volume %s\n",
        Counted(report.placements.size(), "placement", "placements").c_str(),
        Counted(counts.points, "point", "points").c_str(),
        Counted(counts.components, "component", "components").c_str(), counts.closedComponents,
        Number(counts.volume).c_str());
}

const char* SectionTitle(meshcheck::Severity severity)
{
    switch (severity) {
    case meshcheck::Severity::Error:
        return "errors";
    case meshcheck::Severity::Warning:
        return "warnings";
    case meshcheck::Severity::Note:
        return "notes";
    }
    // Reached only by a value that is none of the cases above.
    return "notes";
}

// A triangle stored twice shares all its sides with its copy, so they count as
// inconsistent or non-manifold edges too; the line says where they may come from.
std::string EdgeRemark(const ProblemKind& kind, const MeshCounts& counts)
{
    const bool edges = kind.count == &MeshCounts::inconsistentEdges || kind.count == &MeshCounts::nonManifoldEdges;
    // An empty remark lets the caller print its line with one format either way.
    if (!edges || counts.duplicateTriangles == 0)
        return "";
    return " (the sides of duplicate triangles count here too: see duplicate triangles)";
}

void PrintWithoutNormals(std::FILE* out, const LoadedModel& model, const ModelReport& report)
{
    // The number covers both meshes with no normals at all and those that store zeros.
    std::fprintf(out,
        "  meshes without normals: %zu: a viewer has to make up normals for them, so they shade as it "
        "guesses, not as their author meant\n",
        report.meshesWithoutNormals);
    // Only the meshes that store zeros are named: of 3 counted above, of which 1 stores zeros, one
    // line follows.
    for (const AnalysedMesh& analysed : report.meshes) {
        if (analysed.StoresZeroNormals())
            std::fprintf(out,
                "  mesh %s: the file stores zero normals: it is checked as a mesh without normals (many "
                "exporters write zeros where they have none)\n",
                MeshLabel(model, analysed).c_str());
    }
}

// The model's problems by severity, errors first; the meshes without normals, which no
// kind counts, among the notes.
void PrintProblems(std::FILE* out, const LoadedModel& model, const ModelReport& report)
{
    // Handled first, so that a file of points or lines alone is not said to have no problems when
    // nothing was checked.
    if (report.meshes.empty()) {
        std::fprintf(out, "\nno meshes with triangles to check\n");
        return;
    }
    const MeshCounts& counts = report.Model().counts;
    // Missing normals have no kind of their own, so they are put in here; otherwise a model with
    // nothing else to report would end at "no problems found" without its note.
    bool any = report.meshesWithoutNormals != 0;
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k)
        any = any || CountOf(counts, meshcheck::kProblemKinds[k]) != 0;
    if (!any) {
        std::fprintf(out, "\nno problems found\n");
        return;
    }
    for (const meshcheck::Severity severity :
        {meshcheck::Severity::Error, meshcheck::Severity::Warning, meshcheck::Severity::Note}) {
        // The heading is held back until something is found, so a severity with no findings prints
        // nothing.
        bool header = false;
        for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
            const ProblemKind& kind = meshcheck::kProblemKinds[k];
            const std::size_t count = CountOf(counts, kind);
            if (kind.severity != severity || count == 0)
                continue;
            if (!header)
                std::fprintf(out, "\n%s:\n", SectionTitle(severity));
            header = true;
            std::fprintf(out, "  %s: %zu: %s%s\n", kind.title, count, kind.meaning, EdgeRemark(kind, counts).c_str());
        }
        // Shares the header flag with the loop above: the heading is printed here only when no
        // kind among the notes has printed it.
        if (severity == meshcheck::Severity::Note && report.meshesWithoutNormals != 0) {
            if (!header)
                std::fprintf(out, "\n%s:\n", SectionTitle(severity));
            PrintWithoutNormals(out, model, report);
        }
    }
}

std::string ElementText(const Element& element)
{
    // The numbers are those within the mesh, so they mean something only next to the mesh that
    // WhereText names.
    if (!element.triangle)
        return "vertex " + std::to_string(element.index);
    return "triangle " + std::to_string(element.index) + " (vertices " + std::to_string(element.vertices[0]) + ", "
        + std::to_string(element.vertices[1]) + ", " + std::to_string(element.vertices[2]) + ")";
}

// The mesh an element belongs to, with its placement when the mesh is placed more than
// once.
std::string WhereText(const LoadedModel& model, const std::vector<std::size_t>& placed, const Element& element)
{
    std::string where = "mesh " + MeshLabel(model, element.mesh);
    // With a single placement the mesh already says where the element is, and the number is left
    // out.
    if (placed[element.mesh] > 1)
        where += " placement " + std::to_string(element.placement);
    return where;
}

std::string OffenderText(const LoadedModel& model, const std::vector<std::size_t>& placed, const Offender& offender)
{
    const Element& first = offender.elements[0];
    if (offender.count == 1)
        return WhereText(model, placed, first) + ": " + ElementText(first);
    const Element& second = offender.elements[1];
    // The placement must match as well as the mesh: two copies of one mesh share its vertex
    // numbers, and an edge between them would otherwise read as an edge within one.
    const bool together = first.mesh == second.mesh && first.placement == second.placement;
    if (offender.edge && together)
        return WhereText(model, placed, first) + ": edge of vertices " + std::to_string(first.index) + " and "
            + std::to_string(second.index);
    if (together)
        return WhereText(model, placed, first) + ": triangles " + std::to_string(first.index) + " and "
            + std::to_string(second.index);
    // Elements in different places are each written out in full, as in "edge of mesh 0 a vertex 3
    // and mesh 1 b vertex 7"; a pair of triangles has no words before it.
    return std::string(offender.edge ? "edge of " : "") + WhereText(model, placed, first) + " " + ElementText(first)
        + " and " + WhereText(model, placed, second) + " " + ElementText(second);
}

void PrintDetails(
    std::FILE* out, const LoadedModel& model, const ModelReport& report, const ProblemKind& kind, std::size_t details)
{
    // The finder may be a temporary, since First returns offenders that hold copies of all they
    // need.
    const std::vector<Offender> offenders = ElementFinder(model, report).First(ViewOf(kind), details);
    // A kind without offenders gets no heading.
    if (offenders.empty())
        return;
    const std::vector<std::size_t> placed = PlacementCounts(model, report);
    std::fprintf(out, "\nfirst %s:\n", kind.title);
    for (const Offender& offender : offenders) {
        double at[3];
        offender.Centre(at);
        std::fprintf(
            out, "  %s at (%.9g, %.9g, %.9g)\n", OffenderText(model, placed, offender).c_str(), at[0], at[1], at[2]);
    }
}

// JSON report ----------------------------------------------------------------------

void PrintJsonCounts(std::FILE* out, const MeshCounts& counts, bool isModel)
{
    // Continues an object that already has a member, hence the comma before each key. The kind's
    // name is written as it is, so a name in kProblemKinds must need no JSON escaping. A kind
    // counted for the model only is left out of a mesh's object, where the text table shows a
    // dash.
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
        const ProblemKind& kind = meshcheck::kProblemKinds[k];
        if (isModel || !ModelOnly(kind))
            std::fprintf(out, ", \"%s\": %zu", kind.name, CountOf(counts, kind));
    }
    std::fprintf(out, ", \"components\": %zu, \"closed_components\": %zu, \"volume\": %s", counts.components,
        counts.closedComponents, JsonNumberText(counts.volume).c_str());
}

void PrintJsonKinds(std::FILE* out)
{
    // Describes the kinds once; the names here are the keys of the counts and of the details, so a
    // reader can look up severity and meaning by them.
    std::fprintf(out, ", \"kinds\": [");
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
        const ProblemKind& kind = meshcheck::kProblemKinds[k];
        std::fprintf(out, "%s{\"name\": %s, \"severity\": %s, \"title\": %s, \"meaning\": %s}", k == 0 ? "" : ", ",
            JsonQuoted(kind.name).c_str(), JsonQuoted(meshcheck::SeverityName(kind.severity)).c_str(),
            JsonQuoted(kind.title).c_str(), JsonQuoted(kind.meaning).c_str());
    }
    std::fprintf(out, "]");
}

std::string JsonPosition(const double at[3])
{
    return "[" + JsonNumberText(at[0]) + ", " + JsonNumberText(at[1]) + ", " + JsonNumberText(at[2]) + "]";
}

// An element: its mesh (and placement, from the model), its number, a triangle's
// corners, and its position.
std::string JsonElement(const Element& element, bool withPosition)
{
    // Returns members without the enclosing braces, which JsonOffender adds. The placement is
    // always given, unlike in the text, so the form does not depend on how often a mesh is placed.
    std::string json
        = "\"mesh\": " + std::to_string(element.mesh) + ", \"placement\": " + std::to_string(element.placement);
    // Both forms have "vertices": a triangle lists its three corners and a vertex lists itself, so
    // a reader can take the vertices without asking which of the two it has.
    if (element.triangle)
        json += ", \"triangle\": " + std::to_string(element.index) + ", \"vertices\": ["
            + std::to_string(element.vertices[0]) + ", " + std::to_string(element.vertices[1]) + ", "
            + std::to_string(element.vertices[2]) + "]";
    else
        json += ", \"vertex\": " + std::to_string(element.index) + ", \"vertices\": [" + std::to_string(element.index)
            + "]";
    if (withPosition)
        json += ", \"position\": " + JsonPosition(element.position);
    return json;
}

// An edge within one placement gives its mesh, placement and both vertices; an edge
// between placements, and every pair, lists its two elements, each with its mesh and
// position.
std::string JsonOffender(const Offender& offender)
{
    double at[3];
    // Used for offenders of two elements; a single one prints its own position, which is the same
    // point.
    offender.Centre(at);
    const Element& first = offender.elements[0];
    if (offender.count == 1)
        return "{" + JsonElement(first, true) + "}";
    const Element& second = offender.elements[1];
    // Only edges have this short form. Two triangles of one placement still go to the long one
    // below, because each has corners of its own to list.
    if (offender.edge && first.mesh == second.mesh && first.placement == second.placement)
        return "{\"mesh\": " + std::to_string(first.mesh) + ", \"placement\": " + std::to_string(first.placement)
            + ", \"vertices\": [" + std::to_string(first.index) + ", " + std::to_string(second.index)
            + "], \"position\": " + JsonPosition(at) + "}";
    return std::string("{\"") + (offender.edge ? "ends" : "triangles") + "\": [{" + JsonElement(first, true) + "}, {"
        + JsonElement(second, true) + "}], \"position\": " + JsonPosition(at) + "}";
}

void PrintJsonDetails(std::FILE* out, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    // One finder serves all kinds, as it only refers to the model and the report.
    const ElementFinder finder(model, report);
    std::fprintf(out, ", \"details\": {");
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
        const ProblemKind& kind = meshcheck::kProblemKinds[k];
        // Every kind gets its array, empty when it has no offenders, so a reader can count on the
        // key; the text report leaves such kinds out.
        std::fprintf(out, "%s\"%s\": [", k == 0 ? "" : ", ", kind.name);
        const std::vector<Offender> offenders = finder.First(ViewOf(kind), details);
        for (std::size_t i = 0; i < offenders.size(); ++i)
            std::fprintf(out, "%s%s", i == 0 ? "" : ", ", JsonOffender(offenders[i]).c_str());
        std::fprintf(out, "]");
    }
    std::fprintf(out, "}");
}

void PrintJsonModel(std::FILE* out, const ModelReport& report)
{
    const MeshCounts& counts = report.Model().counts;
    std::fprintf(out, ", \"model\": {\"placements\": %zu, \"vertices\": %zu, \"triangles\": %zu, \"points\": %zu",
        report.placements.size(), counts.vertices, report.placedTriangles, counts.points);
    PrintJsonCounts(out, counts, true);
    std::fprintf(out, "}");
}

} // namespace

ModelReport AnalyseModel(const LoadedModel& model, const meshcheck::CheckOptions& options)
{
    ModelReport report;
    // Fills placementMesh alongside, entry for entry: placementMesh[p] is the scene mesh of
    // placements[p]. ElementFinder relies on the two matching.
    report.placements = TrianglePlacements(model, &report.placementMesh);
    for (const meshcheck::MeshPlacement& placement : report.placements) {
        report.placedTriangles += placement.mesh.triangleCount;
    }
    // The mesh checks run on a copy without these two searches, which are left to the model check,
    // where the placements stand together in world space.
    meshcheck::CheckOptions meshOptions = options;
    meshOptions.findSelfIntersections = false;
    meshOptions.wantInsideOutTriangles = false;
    std::size_t triangleMeshes = 0;
    for (const LoadedMesh& mesh : model.meshes)
        triangleMeshes += mesh.TriangleCount() != 0 ? 1 : 0;
    // One mesh placed once as it is: its check is the model's, so it is made once.
    const LoadedPlacement untransformed;
    // A null transform is how TrianglePlacements gives a mesh that no node uses. The comparison
    // with the identity is exact: a matrix off by the last bit counts as a transform, which costs
    // a second check but changes no rule of the report.
    const auto isUntransformed = [&](const float* transform) {
        return transform == nullptr
            || std::equal(std::begin(untransformed.transform), std::end(untransformed.transform), transform);
    };
    // The test of the size also guards placements[0]: a model without triangles has no placements
    // and gives false here. One mesh used by two nodes has two placements and is checked as a
    // model too.
    report.modelIsOnlyMesh
        = triangleMeshes == 1 && report.placements.size() == 1 && isUntransformed(report.placements[0].transform);
    // The single mesh check now stands for the model's, so it must run with all that the caller
    // asked for, self-intersections included.
    if (report.modelIsOnlyMesh)
        meshOptions = options;
    // Points and lines are added before the skip, so a mesh made of nothing else still shows up in
    // the report's counts.
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const LoadedMesh& mesh = model.meshes[m];
        report.points += mesh.pointCount;
        report.lines += mesh.lineCount;
        if (mesh.TriangleCount() == 0)
            continue;
        AnalysedMesh analysed;
        // Kept with the check because the skipped meshes make positions in report.meshes differ
        // from scene indices.
        analysed.meshIndex = m;
        analysed.check = meshcheck::CheckMesh(mesh.View(), meshOptions);
        report.total += analysed.check.counts;
        report.vertices += analysed.check.counts.vertices;
        report.triangles += mesh.TriangleCount();
        report.meshesWithoutNormals += mesh.HasNormals() && !analysed.StoresZeroNormals() ? 0 : 1;
        report.meshes.push_back(std::move(analysed));
    }
    // For a lone untransformed mesh report.model stays as constructed, so the printers read
    // through Model() and not the member itself.
    if (!report.modelIsOnlyMesh) {
        meshcheck::CheckOptions modelOptions = options;
        // The window reads normal flags per mesh; the model's would repeat them.
        modelOptions.wantNormalFlags = false;
        report.model = meshcheck::CheckModel(report.placements, modelOptions);
    }
    return report;
}

int ReportExitStatus(const ModelReport& report, meshcheck::KindSet failOn)
{
    // The model's counts decide, not the sum over the meshes, so a problem that arises only
    // between placements counts here too.
    return meshcheck::Fails(report.Model().counts, failOn) ? 1 : 0;
}

void PrintTextReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    std::fprintf(out, "file: %s\n", file.c_str());
    std::fprintf(out, "reader: %s\n", model.reader.c_str());
    std::fprintf(out, "meshes: %zu with triangles", report.meshes.size());
    // Shown only when there are some, so a file of plain triangles gets the short line.
    if (report.points != 0 || report.lines != 0)
        std::fprintf(out, "; not analysed: %zu points, %zu lines", report.points, report.lines);
    std::fprintf(out, "\n");
    PrintMeasures(out, report);
    std::fprintf(out, "\n");
    PrintTable(out, model, report);
    PrintProblems(out, model, report);
    // A count of 0 ends the report after the problems.
    if (details == 0)
        return;
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k)
        PrintDetails(out, model, report, meshcheck::kProblemKinds[k], details);
}

void PrintJsonReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    // The whole report is one object on one line, put together in order: the helpers below begin
    // with a comma and continue whatever object is open, so moving a call can put its members into
    // another object. JsonQuoted supplies the quotes around its values, so the format has none
    // there.
    std::fprintf(out, "{\"generator\": {\"name\": \"vellora-inspect\", \"version\": %s}, \"file\": %s, \"reader\": %s",
        JsonQuoted(VELLORA_VERSION).c_str(), JsonQuoted(file).c_str(), JsonQuoted(model.reader).c_str());
    PrintJsonKinds(out);
    std::fprintf(out, ", \"meshes\": [");
    for (std::size_t i = 0; i < report.meshes.size(); ++i) {
        const AnalysedMesh& analysed = report.meshes[i];
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        // The index in the file's scene, the number the details and the text report use:
        // meshes without triangles are left out of the list, so its positions differ.
        std::fprintf(out,
            "%s{\"index\": %zu, \"name\": %s, \"vertices\": %zu, \"triangles\": %zu, \"has_normals\": %s, "
            "\"zero_normals_stored\": %s",
            i == 0 ? "" : ", ", analysed.meshIndex, JsonQuoted(mesh.name).c_str(), analysed.check.counts.vertices,
            mesh.TriangleCount(), mesh.HasNormals() && !analysed.StoresZeroNormals() ? "true" : "false",
            analysed.StoresZeroNormals() ? "true" : "false");
        PrintJsonCounts(out, analysed.check.counts, false);
        std::fprintf(out, "}");
    }
    std::fprintf(out,
        "], \"total\": {\"meshes\": %zu, \"meshes_without_normals\": %zu, \"vertices\": %zu, "
        "\"triangles\": %zu",
        report.meshes.size(), report.meshesWithoutNormals, report.vertices, report.triangles);
    PrintJsonCounts(out, report.total, false);
    // Closes "total"; the model's object that follows is its sibling.
    std::fprintf(out, ", \"points\": %zu, \"lines\": %zu}", report.points, report.lines);
    PrintJsonModel(out, report);
    // Without details the key is absent, not empty.
    if (details != 0)
        PrintJsonDetails(out, model, report, details);
    std::fprintf(out, "}\n");
}

namespace {

using ReportPrinter = void (*)(std::FILE*, const std::string&, const LoadedModel&, const ModelReport&, std::size_t);

std::string PrintedReport(ReportPrinter print, const std::string& file, const LoadedModel& model,
    const ModelReport& report, std::size_t details)
{
    // open_memstream allocates the buffer and sets both variables when the stream is flushed or
    // closed.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    // An empty string is the sign that no stream could be opened; a printed report has at least
    // its first line.
    if (memory == nullptr)
        return std::string();
    print(memory, file, model, report, details);
    // Must come before buffer and size are read, since closing writes out what is pending and
    // makes them final.
    std::fclose(memory);
    // Copied by size, so the text does not depend on a terminating zero; the buffer stays the
    // caller's to free after fclose.
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

} // namespace

std::string TextReport(
    const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    // Lets a load on a worker thread build the text there and leave the printing to the window's
    // thread, as ModelReload does.
    return PrintedReport(PrintTextReport, file, model, report, details);
}

std::string JsonReport(
    const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    return PrintedReport(PrintJsonReport, file, model, report, details);
}
