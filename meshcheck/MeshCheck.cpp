#include "MeshCheck.h"

#include "PlacedModel.h"
#include "Weld.h"

#include <cassert>
#include <cmath>
#if defined(__GLIBC__)
#endif
#include <memory>
#include <thread>
#include <utility>

namespace meshcheck {
namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 FaceVector(const float* positions, const std::uint32_t* corner)
{
    const float* p0 = positions + 3 * static_cast<std::size_t>(corner[0]);
    const float* p1 = positions + 3 * static_cast<std::size_t>(corner[1]);
    const float* p2 = positions + 3 * static_cast<std::size_t>(corner[2]);
    const Vec3 a {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
    const Vec3 b {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool IsZero(const Vec3& v)
{
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

void CheckIndices(const MeshView& mesh)
{
    for (std::size_t i = 0; i < 3 * mesh.triangleCount; ++i)
        assert(mesh.indices[i] < mesh.vertexCount);
    (void)mesh;
}

} // namespace

// The sums of the face vectors of the non-degenerate triangles at each vertex (3 per
// vertex) and how each vertex is used; with joinedOf, each joined vertex's sum and use
// are at the vertex that names it, in the order of the triangles.
void SumFaces(const MeshView& mesh, std::vector<double>* sums, std::vector<std::uint8_t>* use,
    const ThreadFilled<std::uint32_t>* joinedOf)
{
    sums->assign(3 * mesh.vertexCount, 0.0);
    use->assign(mesh.vertexCount, 0);
    for (std::size_t t = 0; t < mesh.triangleCount; ++t) {
        const std::uint32_t* corner = mesh.indices + 3 * t;
        const Vec3 face = FaceVector(mesh.positions, corner);
        const bool degenerate = IsZero(face);
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t vertex = joinedOf != nullptr ? (*joinedOf)[corner[i]] : corner[i];
            (*use)[vertex] |= degenerate ? UsedByTriangle : (UsedByTriangle | UsedByFace);
            if (degenerate)
                continue;
            double* sum = sums->data() + 3 * static_cast<std::size_t>(vertex);
            sum[0] += face.x;
            sum[1] += face.y;
            sum[2] += face.z;
        }
    }
}

namespace {

// The dot product of normal n with a face sum, whose sign tells a flipped normal.
double Facing(const float* n, const double* faceSum)
{
    const double x = n[0], y = n[1], z = n[2];
    return x * faceSum[0] + y * faceSum[1] + z * faceSum[2];
}

} // namespace

std::uint8_t ClassifyNormal(const float* n, const double* faceSum)
{
    const double x = n[0], y = n[1], z = n[2];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return ZeroNormal;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length < 1e-6)
        return ZeroNormal;
    std::uint8_t flags = 0;
    if (std::fabs(length - 1.0) > 1e-3)
        flags |= NonUnitNormal;
    if (Facing(n, faceSum) < 0.0)
        flags |= FlippedNormal;
    return flags;
}

bool AllNormalsZero(const MeshView& mesh)
{
    for (std::size_t i = 0; i < 3 * mesh.vertexCount; ++i) {
        if (mesh.normals[i] != 0.0f)
            return false;
    }
    return true;
}

namespace {

// The joined vertex of each vertex of a placement's mesh with normals, by position
// and normal; from the model's points when the placement is the whole model as it is,
// which spares welding its positions twice.
ThreadFilled<std::uint32_t> JoinedOf(
    const MeshView& mesh, const ThreadFilled<std::uint32_t>* modelPoints, unsigned threads)
{
    if (modelPoints != nullptr)
        return JoinVertices(*modelPoints, mesh.normals, mesh.vertexCount, threads);
    return JoinVertices(
        WeldPositions(mesh.positions, mesh.vertexCount, threads), mesh.normals, mesh.vertexCount, threads);
}

// Counts the joined vertices that triangles use.
std::size_t CountUsedVertices(const MeshView& mesh, const ThreadFilled<std::uint32_t>& joinedOf)
{
    std::vector<bool> used(mesh.vertexCount, false);
    std::size_t count = 0;
    for (std::size_t i = 0; i < 3 * mesh.triangleCount; ++i) {
        const std::uint32_t vertex = joinedOf[mesh.indices[i]];
        count += used[vertex] ? 0 : 1;
        used[vertex] = true;
    }
    return count;
}

// The bits of NormalUses besides VertexUse's.
enum : std::uint8_t {
    UsedByFaces = 4, // by two or more non-degenerate triangles
    FacesAway = 8, // used by one non-degenerate triangle, which faces away from the normal
};

// A joined vertex's sum of faces is needed only when two or more faces meet in it: the
// vertex that names such a joined vertex has kSumBit and the number of its sum in
// place of itself in the joined array.
constexpr std::uint32_t kSumBit = 1u << 31;

std::uint32_t NamingVertex(const ThreadFilled<std::uint32_t>& joinedOf, std::uint32_t vertex)
{
    const std::uint32_t joined = joinedOf[vertex];
    return (joined & kSumBit) != 0 ? vertex : joined;
}

// What one thread's range of vertices adds to the normal counts, in vertex order.
struct NormalFindings {
    std::size_t zero = 0, nonUnit = 0, flipped = 0, used = 0;
    std::vector<std::uint32_t> zeroList, nonUnitList, flippedList;
};

// Judges the normals of one placement's mesh once per joined vertex, at the vertex
// that names it, with the faces of all the vertices joined into it; its vertices are
// numbered from firstVertex in the model. Every vertex gets its joined vertex's flags.
// Run returns the number of joined vertices that triangles use. Summing and judging
// give every thread a range of the naming vertices (their sums numbered in the same
// order); to sum, each thread scans every triangle for the corners of its vertices, so
// that each sum adds its faces in the order of the triangles.
class NormalJudge {
public:
    // degenerate: which triangles are, when the model's are the mesh's own; nullptr to
    // find out here.
    NormalJudge(const MeshView& mesh, ThreadFilled<std::uint32_t>* joinedOf, const std::vector<bool>* degenerate,
        unsigned threads)
        : mesh_(mesh)
        , joinedOf_(*joinedOf)
        , degenerate_(degenerate)
        , threads_(threads)
        , use_(mesh.vertexCount, 0)
    {
    }

    std::size_t Run(std::uint32_t firstVertex, const CheckOptions& options, MeshReport* report)
    {
        MarkUses();
        NumberSums();
        SumFaces();
        return Judge(firstVertex, options, report);
    }

private:
    static constexpr int kFlagShift = 4; // a naming vertex's NormalFlag bits in use_, above its uses

    Vec3 Face(std::size_t triangle) const { return FaceVector(mesh_.positions, mesh_.indices + 3 * triangle); }
    bool Degenerate(std::size_t triangle) const
    {
        return degenerate_ != nullptr ? bool((*degenerate_)[triangle]) : IsZero(Face(triangle));
    }

    // How each joined vertex is used, at the vertex that names it; threads over ranges
    // of triangles, where the marks only add bits, atomically.
    void MarkUses()
    {
        const bool shared = threads_ > 1;
        InParallel(mesh_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t t = from; t < to; ++t) {
                const bool degenerate = Degenerate(t);
                for (int i = 0; i < 3; ++i)
                    Mark(&use_[joinedOf_[mesh_.indices[3 * t + i]]], degenerate, shared);
            }
        });
    }

    // Adds bits to *use, atomically when threads share it; returns the bits before.
    static std::uint8_t AddBits(std::uint8_t* use, std::uint8_t bits, bool shared)
    {
        if (shared)
            return __atomic_fetch_or(use, bits, __ATOMIC_RELAXED);
        return std::exchange(*use, static_cast<std::uint8_t>(*use | bits));
    }

    // A use by a non-degenerate triangle after another makes one of several faces. Most
    // uses find every bit they would add set already and write nothing.
    static void Mark(std::uint8_t* use, bool degenerate, bool shared)
    {
        const std::uint8_t bits = degenerate ? UsedByTriangle : (UsedByTriangle | UsedByFace);
        const std::uint8_t all = degenerate ? bits : (bits | UsedByFaces);
        if ((__atomic_load_n(use, __ATOMIC_RELAXED) & all) == all)
            return;
        if ((AddBits(use, bits, shared) & UsedByFace) != 0 && !degenerate)
            AddBits(use, UsedByFaces, shared);
    }

    bool NeedsSum(std::size_t v) const { return joinedOf_[v] == v && (use_[v] & UsedByFaces) != 0; }

    // Sums are numbered in vertex order: threads count those of their ranges, then
    // number them from the counts before theirs.
    void NumberSums()
    {
        std::vector<std::uint32_t> firstSum(threads_ + 1, 0);
        InParallel(mesh_.vertexCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            std::uint32_t count = 0;
            for (std::size_t v = from; v < to; ++v)
                count += NeedsSum(v) ? 1 : 0;
            firstSum[thread + 1] = count;
        });
        for (unsigned thread = 0; thread < threads_; ++thread)
            firstSum[thread + 1] += firstSum[thread];
        InParallel(mesh_.vertexCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            std::uint32_t sum = firstSum[thread];
            for (std::size_t v = from; v < to; ++v) {
                if (NeedsSum(v))
                    joinedOf_[v] = kSumBit | sum++;
            }
        });
        sums_.reset(new double[3 * static_cast<std::size_t>(firstSum[threads_])]);
    }

    // Each thread zeroes the sums of its vertices first, so that their pages are
    // touched side by side rather than cleared by one thread beforehand.
    void SumFaces()
    {
        InParallel(mesh_.vertexCount, threads_, [&](std::size_t fromVertex, std::size_t toVertex, unsigned) {
            for (std::size_t v = fromVertex; v < toVertex; ++v) {
                if ((joinedOf_[v] & kSumBit) != 0)
                    std::fill_n(sums_.get() + 3 * static_cast<std::size_t>(joinedOf_[v] & ~kSumBit), 3, 0.0);
            }
            const auto mine = [&](std::uint32_t vertex) { return vertex >= fromVertex && vertex < toVertex; };
            for (std::size_t t = 0; t < mesh_.triangleCount; ++t) {
                const std::uint32_t* corner = mesh_.indices + 3 * t;
                const std::uint32_t named[3] = {NamingVertex(joinedOf_, corner[0]), NamingVertex(joinedOf_, corner[1]),
                    NamingVertex(joinedOf_, corner[2])};
                if (!mine(named[0]) && !mine(named[1]) && !mine(named[2]))
                    continue;
                if (degenerate_ != nullptr && (*degenerate_)[t])
                    continue;
                const Vec3 face = Face(t);
                if (IsZero(face))
                    continue;
                for (const std::uint32_t vertex : named) {
                    if (mine(vertex))
                        AddFace(vertex, face);
                }
            }
        });
    }

    void AddFace(std::uint32_t vertex, const Vec3& face)
    {
        const std::uint32_t joined = joinedOf_[vertex];
        if ((joined & kSumBit) == 0) {
            const double sum[3] = {face.x, face.y, face.z};
            if (Facing(mesh_.normals + 3 * static_cast<std::size_t>(vertex), sum) < 0.0)
                use_[vertex] |= FacesAway;
            return;
        }
        double* sum = sums_.get() + 3 * static_cast<std::size_t>(joined & ~kSumBit);
        sum[0] += face.x;
        sum[1] += face.y;
        sum[2] += face.z;
    }

    // The flags of naming vertex v.
    std::uint8_t FlagsOf(std::size_t v) const
    {
        const std::uint32_t joined = joinedOf_[v];
        const double noFaces[3] = {0.0, 0.0, 0.0};
        const double* sum
            = (joined & kSumBit) != 0 ? sums_.get() + 3 * static_cast<std::size_t>(joined & ~kSumBit) : noFaces;
        std::uint8_t flags = ClassifyNormal(mesh_.normals + 3 * v, sum);
        if ((use_[v] & FacesAway) != 0 && (flags & ZeroNormal) == 0)
            flags |= FlippedNormal;
        return flags;
    }

    bool Names(std::size_t v) const { return (joinedOf_[v] & kSumBit) != 0 || joinedOf_[v] == v; }

    std::size_t Judge(std::uint32_t firstVertex, const CheckOptions& options, MeshReport* report)
    {
        const std::size_t limit = options.offenderLimit;
        std::vector<NormalFindings> findings(threads_);
        InParallel(mesh_.vertexCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            NormalFindings& found = findings[thread];
            for (std::size_t v = from; v < to; ++v) {
                if (!Names(v))
                    continue;
                const std::uint8_t use = use_[v];
                found.used += use != 0 ? 1 : 0;
                if ((use & (UsedByTriangle | UsedByFace)) == UsedByTriangle)
                    continue;
                const std::uint8_t flags = FlagsOf(v);
                use_[v] = static_cast<std::uint8_t>(use | flags << kFlagShift);
                const auto vertex = static_cast<std::uint32_t>(firstVertex + v);
                if (flags & ZeroNormal) {
                    ++found.zero;
                    Offer(&found.zeroList, vertex, limit);
                }
                if (flags & NonUnitNormal) {
                    ++found.nonUnit;
                    Offer(&found.nonUnitList, vertex, limit);
                }
                if (flags & FlippedNormal) {
                    ++found.flipped;
                    Offer(&found.flippedList, vertex, limit);
                }
            }
        });
        if (options.wantNormalFlags) {
            InParallel(mesh_.vertexCount, threads_, [&](std::size_t from, std::size_t to, unsigned) {
                for (std::size_t v = from; v < to; ++v) {
                    const std::size_t naming = Names(v) ? v : joinedOf_[v];
                    report->normalFlags[firstVertex + v] = static_cast<std::uint8_t>(use_[naming] >> kFlagShift);
                }
            });
        }
        std::size_t used = 0;
        MeshCounts& counts = report->counts;
        MeshOffenders& offenders = report->offenders;
        for (const NormalFindings& found : findings) {
            used += found.used;
            counts.zeroNormals += found.zero;
            counts.nonUnitNormals += found.nonUnit;
            counts.flippedNormals += found.flipped;
            AppendOffenders(&offenders.zeroNormals, found.zeroList, limit);
            AppendOffenders(&offenders.nonUnitNormals, found.nonUnitList, limit);
            AppendOffenders(&offenders.flippedNormals, found.flippedList, limit);
        }
        return used;
    }

    const MeshView& mesh_;
    ThreadFilled<std::uint32_t>& joinedOf_;
    const std::vector<bool>* degenerate_;
    unsigned threads_;
    std::vector<std::uint8_t> use_; // per naming vertex: VertexUse and the bits above, then its flags
    std::unique_ptr<double[]> sums_; // 3 per joined vertex that two or more faces use
};

bool IsIdentity(const float* m)
{
    if (m == nullptr)
        return true;
    for (int i = 0; i < 12; ++i) {
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    }
    return true;
}

bool Mirrors(const float* m)
{
    if (m == nullptr)
        return false;
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g) < 0.0;
}

void Place(const float* m, const float* p, float* out)
{
    if (IsIdentity(m)) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return;
    }
    for (int row = 0; row < 3; ++row) {
        const float* r = m + 4 * row;
        out[row] = static_cast<float>(double(r[0]) * p[0] + double(r[1]) * p[1] + double(r[2]) * p[2] + double(r[3]));
    }
}

} // namespace

PlacedModel PlaceModel(const std::vector<MeshPlacement>& placements, WorldCopy* copy)
{
    PlacedModel model;
    for (const MeshPlacement& placement : placements) {
        model.vertexCount += placement.mesh.vertexCount;
        model.triangleCount += placement.mesh.triangleCount;
    }
    if (placements.size() == 1 && IsIdentity(placements[0].transform)) {
        model.positions = placements[0].mesh.positions;
        model.indices = placements[0].mesh.indices;
        return model;
    }
    copy->positions.resize(3 * model.vertexCount);
    copy->indices.resize(3 * model.triangleCount);
    std::size_t vertexBase = 0, triangleBase = 0;
    for (const MeshPlacement& placement : placements) {
        const MeshView& mesh = placement.mesh;
        for (std::size_t v = 0; v < mesh.vertexCount; ++v)
            Place(placement.transform, mesh.positions + 3 * v, copy->positions.data() + 3 * (vertexBase + v));
        const bool mirrored = Mirrors(placement.transform);
        for (std::size_t t = 0; t < mesh.triangleCount; ++t) {
            std::uint32_t* out = copy->indices.data() + 3 * (triangleBase + t);
            const std::uint32_t* in = mesh.indices + 3 * t;
            const auto base = static_cast<std::uint32_t>(vertexBase);
            out[0] = base + in[0];
            out[1] = base + (mirrored ? in[2] : in[1]);
            out[2] = base + (mirrored ? in[1] : in[2]);
        }
        vertexBase += mesh.vertexCount;
        triangleBase += mesh.triangleCount;
    }
    model.positions = copy->positions.data();
    model.indices = copy->indices.data();
    return model;
}

// Threads take whole words of the bits: blocks of 64 triangles.
void MarkDegenerates(PlacedModel* model, unsigned threads)
{
    model->degenerate.assign(model->triangleCount, false);
    const std::size_t block = 64, blocks = (model->triangleCount + block - 1) / block;
    InParallel(blocks, threads, [&](std::size_t from, std::size_t to, unsigned) {
        const std::size_t end = std::min(model->triangleCount, to * block);
        for (std::size_t t = from * block; t < end; ++t) {
            if (IsZero(FaceVector(model->positions, model->indices + 3 * t)))
                model->degenerate[t] = true;
        }
    });
}

void WeldModel(PlacedModel* model, unsigned threads)
{
    model->pointOf = WeldPositions(model->positions, model->vertexCount, threads);
    model->pointVertex.clear();
}

// Worth it when the points are at most two thirds of the vertices: the arrays per
// point then save more than the 4 bytes per point that name their vertices.
// Threads count the points of their ranges of vertices, then number them from the
// counts before theirs; a point's vertex is marked with kPointBit while the others take
// its number, which leaves the points apart from the vertices that are not.
void NumberPoints(PlacedModel* model, unsigned threads)
{
    constexpr std::uint32_t kPointBit = 1u << 31;
    ThreadFilled<std::uint32_t>& pointOf = model->pointOf;
    std::vector<std::size_t> firstPoint(threads + 1, 0);
    InParallel(pointOf.size(), threads, [&](std::size_t from, std::size_t to, unsigned thread) {
        std::size_t points = 0;
        for (std::size_t v = from; v < to; ++v)
            points += pointOf[v] == v ? 1 : 0;
        firstPoint[thread + 1] = points;
    });
    for (unsigned thread = 0; thread < threads; ++thread)
        firstPoint[thread + 1] += firstPoint[thread];
    const std::size_t points = firstPoint[threads];
    if (3 * points > 2 * pointOf.size())
        return;
    model->pointVertex.resize(points);
    InParallel(pointOf.size(), threads, [&](std::size_t from, std::size_t to, unsigned thread) {
        std::size_t point = firstPoint[thread];
        for (std::size_t v = from; v < to; ++v) {
            if (pointOf[v] == v) {
                model->pointVertex[point] = static_cast<std::uint32_t>(v);
                pointOf[v] = kPointBit | static_cast<std::uint32_t>(point++);
            }
        }
    });
    InParallel(pointOf.size(), threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t v = from; v < to; ++v) {
            if ((pointOf[v] & kPointBit) == 0)
                pointOf[v] = pointOf[pointOf[v]] & ~kPointBit;
        }
    });
    InParallel(pointOf.size(), threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t v = from; v < to; ++v)
            pointOf[v] &= ~kPointBit;
    });
}

namespace {

void FindDegenerates(PlacedModel* model, const CheckOptions& options, MeshReport* report)
{
    MarkDegenerates(model, ThreadCount(options, model->triangleCount));
    for (std::size_t t = 0; t < model->triangleCount; ++t) {
        if (!model->degenerate[t])
            continue;
        ++report->counts.degenerateTriangles;
        Offer(&report->offenders.degenerateTriangles, static_cast<std::uint32_t>(t), options.offenderLimit);
    }
}

Location Locate(const std::vector<MeshPlacement>& placements, std::uint32_t number, std::size_t MeshView::*count)
{
    Location location;
    std::size_t rest = number;
    while (location.placement + 1 < placements.size() && rest >= placements[location.placement].mesh.*count)
        rest -= placements[location.placement++].mesh.*count;
    location.index = static_cast<std::uint32_t>(rest);
    return location;
}

} // namespace

unsigned ThreadCount(const CheckOptions& options, std::size_t triangles)
{
    if (triangles < 65536)
        return 1;
    const unsigned wanted = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    return std::max(1u, std::min(wanted, 16u));
}

MeshCounts& MeshCounts::operator+=(const MeshCounts& other)
{
    degenerateTriangles += other.degenerateTriangles;
    zeroNormals += other.zeroNormals;
    nonUnitNormals += other.nonUnitNormals;
    flippedNormals += other.flippedNormals;
    boundaryEdges += other.boundaryEdges;
    nonManifoldEdges += other.nonManifoldEdges;
    inconsistentEdges += other.inconsistentEdges;
    boundaryLoops += other.boundaryLoops;
    nonManifoldVertices += other.nonManifoldVertices;
    duplicateTriangles += other.duplicateTriangles;
    selfIntersections += other.selfIntersections;
    insideOut += other.insideOut;
    vertices += other.vertices;
    points += other.points;
    components += other.components;
    closedComponents += other.closedComponents;
    volume += other.volume;
    return *this;
}

MeshReport CheckModel(const std::vector<MeshPlacement>& placements, const CheckOptions& options)
{
    MeshReport report;
    WorldCopy copy;
    PlacedModel model = PlaceModel(placements, &copy);
    if (options.wantNormalFlags)
        report.normalFlags.assign(model.vertexCount, 0);
    WeldModel(&model, ThreadCount(options, model.triangleCount));
    const bool modelAsItIs = placements.size() == 1 && IsIdentity(placements[0].transform);
    std::uint32_t firstVertex = 0;
    for (const MeshPlacement& placement : placements)
        CheckIndices(placement.mesh);
    FindDegenerates(&model, options, &report);
    for (const MeshPlacement& placement : placements) {
        const bool zeroNormals = placement.mesh.normals != nullptr && AllNormalsZero(placement.mesh);
        report.zeroNormalsStored.push_back(zeroNormals);
        const ThreadFilled<std::uint32_t>* modelPoints = modelAsItIs ? &model.pointOf : nullptr;
        const unsigned threads = ThreadCount(options, placement.mesh.triangleCount);
        if (placement.mesh.normals != nullptr && !zeroNormals) {
            ThreadFilled<std::uint32_t> joined = JoinedOf(placement.mesh, modelPoints, threads);
            const std::vector<bool>* degenerate = modelAsItIs ? &model.degenerate : nullptr;
            report.counts.vertices
                += NormalJudge(placement.mesh, &joined, degenerate, threads).Run(firstVertex, options, &report);
        } else if (modelPoints != nullptr) {
            // Without normals (or with all of them zero) the joined vertices are the points.
            report.counts.vertices += CountUsedVertices(placement.mesh, *modelPoints);
        } else {
            report.counts.vertices += CountUsedVertices(
                placement.mesh, WeldPositions(placement.mesh.positions, placement.mesh.vertexCount));
        }
        firstVertex += static_cast<std::uint32_t>(placement.mesh.vertexCount);
    }
    NumberPoints(&model, ThreadCount(options, model.triangleCount));
    CheckTopology(model, options, &report);
    if (options.findSelfIntersections)
        FindSelfIntersections(model, options, &report);
    return report;
}

MeshReport CheckMesh(const MeshView& mesh, const CheckOptions& options)
{
    return CheckModel({MeshPlacement {mesh, nullptr}}, options);
}

Location LocateVertex(const std::vector<MeshPlacement>& placements, std::uint32_t vertex)
{
    return Locate(placements, vertex, &MeshView::vertexCount);
}

Location LocateTriangle(const std::vector<MeshPlacement>& placements, std::uint32_t triangle)
{
    return Locate(placements, triangle, &MeshView::triangleCount);
}

void PlacedPosition(const std::vector<MeshPlacement>& placements, std::uint32_t vertex, float* out)
{
    const Location at = LocateVertex(placements, vertex);
    const MeshPlacement& placement = placements[at.placement];
    Place(placement.transform, placement.mesh.positions + 3 * static_cast<std::size_t>(at.index), out);
}

std::vector<float> ComputeFaceNormals(const MeshView& mesh)
{
    std::vector<double> sums;
    std::vector<std::uint8_t> use;
    SumFaces(mesh, &sums, &use);
    std::vector<float> normals(3 * mesh.vertexCount, 0.0f);
    for (std::size_t i = 0; i < sums.size(); i += 3) {
        const double length = std::sqrt(sums[i] * sums[i] + sums[i + 1] * sums[i + 1] + sums[i + 2] * sums[i + 2]);
        if (!(length > 0.0) || !std::isfinite(length))
            continue;
        for (int k = 0; k < 3; ++k)
            normals[i + k] = static_cast<float>(sums[i + k] / length);
    }
    return normals;
}

} // namespace meshcheck
