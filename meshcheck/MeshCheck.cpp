#include "MeshCheck.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace meshcheck {
namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 Position(const MeshView& mesh, std::uint32_t vertex)
{
    const float* p = mesh.positions + 3 * static_cast<std::size_t>(vertex);
    return {p[0], p[1], p[2]};
}

Vec3 FaceVector(const MeshView& mesh, std::size_t triangle)
{
    const std::uint32_t* corner = mesh.indices + 3 * triangle;
    assert(corner[0] < mesh.vertexCount && corner[1] < mesh.vertexCount && corner[2] < mesh.vertexCount);
    const Vec3 p0 = Position(mesh, corner[0]);
    const Vec3 p1 = Position(mesh, corner[1]);
    const Vec3 p2 = Position(mesh, corner[2]);
    const Vec3 a {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 b {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool IsZero(const Vec3& v)
{
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

// Marks the degenerate triangles and, when sums is given, adds each other triangle's
// face vector to the sums (3 doubles per vertex, zeroed by the caller) of its corners.
void ScanTriangles(const MeshView& mesh, double* sums, std::vector<bool>* degenerate)
{
    degenerate->assign(mesh.triangleCount, false);
    for (std::size_t t = 0; t < mesh.triangleCount; ++t) {
        const Vec3 face = FaceVector(mesh, t);
        if (IsZero(face)) {
            (*degenerate)[t] = true;
            continue;
        }
        if (sums == nullptr)
            continue;
        for (int i = 0; i < 3; ++i) {
            double* sum = sums + 3 * static_cast<std::size_t>(mesh.indices[3 * t + i]);
            sum[0] += face.x;
            sum[1] += face.y;
            sum[2] += face.z;
        }
    }
}

template <typename T> void Offer(std::vector<T>* list, const T& offender, std::size_t limit)
{
    if (list->size() < limit)
        list->push_back(offender);
}

void ListDegenerates(const std::vector<bool>& degenerate, const CheckOptions& options, MeshReport* report)
{
    for (std::size_t t = 0; t < degenerate.size(); ++t) {
        if (!degenerate[t])
            continue;
        ++report->counts.degenerateTriangles;
        Offer(&report->offenders.degenerateTriangles, static_cast<std::uint32_t>(t), options.offenderLimit);
    }
}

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
    if (x * faceSum[0] + y * faceSum[1] + z * faceSum[2] < 0.0)
        flags |= FlippedNormal;
    return flags;
}

void CheckNormals(
    const MeshView& mesh, const std::vector<double>& sums, const CheckOptions& options, MeshReport* report)
{
    if (options.wantNormalFlags)
        report->normalFlags.assign(mesh.vertexCount, 0);
    const std::size_t limit = options.offenderLimit;
    for (std::size_t v = 0; v < mesh.vertexCount; ++v) {
        const std::uint8_t flags = ClassifyNormal(mesh.normals + 3 * v, sums.data() + 3 * v);
        const auto vertex = static_cast<std::uint32_t>(v);
        if (flags & ZeroNormal) {
            ++report->counts.zeroNormals;
            Offer(&report->offenders.zeroNormals, vertex, limit);
        }
        if (flags & NonUnitNormal) {
            ++report->counts.nonUnitNormals;
            Offer(&report->offenders.nonUnitNormals, vertex, limit);
        }
        if (flags & FlippedNormal) {
            ++report->counts.flippedNormals;
            Offer(&report->offenders.flippedNormals, vertex, limit);
        }
        if (options.wantNormalFlags)
            report->normalFlags[v] = flags;
    }
}

// The bits of a coordinate for hashing and welding; -0 and +0 are one value.
std::uint32_t CoordinateBits(float value)
{
    if (value == 0.0f)
        return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t HashPosition(const float* p)
{
    std::uint64_t h = CoordinateBits(p[0]);
    h = h * 0x9E3779B97F4A7C15ull ^ CoordinateBits(p[1]);
    h = h * 0x9E3779B97F4A7C15ull ^ CoordinateBits(p[2]);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

bool SamePosition(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The welded point of every vertex, named by the lowest vertex index at its position.
// An open-addressing table of vertex indices, at most 80% full, finds earlier vertices
// at the same position; a vertex with a NaN coordinate is a point of its own.
std::vector<std::uint32_t> WeldPositions(const MeshView& mesh)
{
    const std::size_t vertexCount = mesh.vertexCount;
    std::vector<std::uint32_t> pointOf(vertexCount);
    std::size_t capacity = 16;
    while (capacity < vertexCount + vertexCount / 4)
        capacity *= 2;
    const std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> table(capacity, empty);
    const std::size_t mask = capacity - 1;
    // The table outgrows the caches of a large mesh and each lookup lands at random:
    // asking for the slot of a vertex some steps ahead overlaps those memory waits.
    const std::size_t ahead = 16;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (v + ahead < vertexCount)
            __builtin_prefetch(table.data() + (HashPosition(mesh.positions + 3 * (v + ahead)) & mask));
        const float* p = mesh.positions + 3 * v;
        pointOf[v] = static_cast<std::uint32_t>(v);
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;
        for (std::size_t slot = HashPosition(p) & mask;; slot = (slot + 1) & mask) {
            if (table[slot] == empty) {
                table[slot] = static_cast<std::uint32_t>(v);
                break;
            }
            if (SamePosition(mesh.positions + 3 * static_cast<std::size_t>(table[slot]), p)) {
                pointOf[v] = table[slot];
                break;
            }
        }
    }
    return pointOf;
}

// Calls visit(lower, higher, forward) for every side of a non-degenerate triangle that
// joins two different points; forward tells whether the side runs from lower to higher.
template <typename Visit>
void ForEachSide(
    const MeshView& mesh, const std::vector<std::uint32_t>& pointOf, const std::vector<bool>& degenerate, Visit visit)
{
    for (std::size_t t = 0; t < mesh.triangleCount; ++t) {
        if (degenerate[t])
            continue;
        const std::uint32_t* corner = mesh.indices + 3 * t;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t from = pointOf[corner[i]];
            const std::uint32_t to = pointOf[corner[(i + 1) % 3]];
            if (from < to)
                visit(from, to, true);
            else if (to < from)
                visit(to, from, false);
        }
    }
}

void ClassifyEdge(std::uint32_t lower, std::uint32_t higher, std::size_t uses, std::size_t forwardUses,
    const CheckOptions& options, MeshReport* report)
{
    const EdgeOffender edge {lower, higher};
    if (uses == 1) {
        ++report->counts.boundaryEdges;
        Offer(&report->offenders.boundaryEdges, edge, options.offenderLimit);
    } else if (uses >= 3) {
        ++report->counts.nonManifoldEdges;
        Offer(&report->offenders.nonManifoldEdges, edge, options.offenderLimit);
    } else if (forwardUses != 1) {
        ++report->counts.inconsistentEdges;
        Offer(&report->offenders.inconsistentEdges, edge, options.offenderLimit);
    }
}

// Most buckets hold a handful of sides, where insertion sort beats std::sort; a point
// shared by many triangles (a fan's centre) can hold thousands.
void SortBucket(std::uint32_t* first, std::uint32_t* last)
{
    if (last - first > 16) {
        std::sort(first, last);
        return;
    }
    for (std::uint32_t* i = first + 1; i < last; ++i) {
        const std::uint32_t value = *i;
        std::uint32_t* j = i;
        for (; j != first && *(j - 1) > value; --j)
            *j = *(j - 1);
        *j = value;
    }
}

// Buckets every side by its lower point (a counting sort into one array of
// 4 bytes per side), then sorts each small bucket by (higher point, direction) so
// the uses of one edge lie together.
void CheckEdges(
    const MeshView& mesh, const std::vector<bool>& degenerate, const CheckOptions& options, MeshReport* report)
{
    assert(mesh.vertexCount < (std::size_t(1) << 31));
    assert(mesh.triangleCount * 3 <= std::numeric_limits<std::uint32_t>::max());
    const std::vector<std::uint32_t> pointOf = WeldPositions(mesh);
    std::vector<std::uint32_t> bucketEnd(mesh.vertexCount + 1, 0);
    ForEachSide(mesh, pointOf, degenerate, [&](std::uint32_t lower, std::uint32_t, bool) { ++bucketEnd[lower]; });
    std::uint32_t total = 0;
    for (std::uint32_t& end : bucketEnd) {
        total += end;
        end = total;
    }
    // Each entry is the higher point shifted left once, with the direction in bit 0.
    std::vector<std::uint32_t> entries(total);
    ForEachSide(mesh, pointOf, degenerate, [&](std::uint32_t lower, std::uint32_t higher, bool forward) {
        entries[--bucketEnd[lower]] = higher << 1 | (forward ? 1u : 0u);
    });
    // bucketEnd[p] now holds the start of bucket p, and bucketEnd[p + 1] its end.
    for (std::size_t lower = 0; lower < mesh.vertexCount; ++lower) {
        std::uint32_t* first = entries.data() + bucketEnd[lower];
        std::uint32_t* last = entries.data() + bucketEnd[lower + 1];
        SortBucket(first, last);
        while (first != last) {
            const std::uint32_t higher = *first >> 1;
            std::size_t uses = 0, forwardUses = 0;
            for (; first != last && (*first >> 1) == higher; ++first) {
                ++uses;
                forwardUses += *first & 1u;
            }
            ClassifyEdge(static_cast<std::uint32_t>(lower), higher, uses, forwardUses, options, report);
        }
    }
}

} // namespace

MeshCounts& MeshCounts::operator+=(const MeshCounts& other)
{
    degenerateTriangles += other.degenerateTriangles;
    zeroNormals += other.zeroNormals;
    nonUnitNormals += other.nonUnitNormals;
    flippedNormals += other.flippedNormals;
    boundaryEdges += other.boundaryEdges;
    nonManifoldEdges += other.nonManifoldEdges;
    inconsistentEdges += other.inconsistentEdges;
    return *this;
}

MeshReport CheckMesh(const MeshView& mesh, const CheckOptions& options)
{
    MeshReport report;
    std::vector<bool> degenerate;
    if (mesh.normals != nullptr) {
        std::vector<double> sums(3 * mesh.vertexCount, 0.0);
        ScanTriangles(mesh, sums.data(), &degenerate);
        CheckNormals(mesh, sums, options, &report);
    } else {
        ScanTriangles(mesh, nullptr, &degenerate);
    }
    ListDegenerates(degenerate, options, &report);
    CheckEdges(mesh, degenerate, options, &report);
    return report;
}

std::vector<float> ComputeFaceNormals(const MeshView& mesh)
{
    std::vector<double> sums(3 * mesh.vertexCount, 0.0);
    std::vector<bool> degenerate;
    ScanTriangles(mesh, sums.data(), &degenerate);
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
