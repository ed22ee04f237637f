#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "TriangleIntersection.h"

using meshcheck::PlacedTriangle;
using meshcheck::TrianglesMeet;

namespace {

using Triangle = std::array<std::array<float, 3>, 3>;

// The point numbers of both triangles' corners: equal positions get equal numbers.
void Number(const Triangle& first, const Triangle& second, PlacedTriangle* a, PlacedTriangle* b)
{
    std::vector<const std::array<float, 3>*> seen;
    const auto number = [&](const std::array<float, 3>& p) {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (*seen[i] == p)
                return static_cast<std::uint32_t>(i);
        }
        seen.push_back(&p);
        return static_cast<std::uint32_t>(seen.size() - 1);
    };
    for (int i = 0; i < 3; ++i) {
        a->corner[i] = first[i].data();
        a->point[i] = number(first[i]);
    }
    for (int i = 0; i < 3; ++i) {
        b->corner[i] = second[i].data();
        b->point[i] = number(second[i]);
    }
}

bool Meet(const Triangle& first, const Triangle& second)
{
    PlacedTriangle a, b;
    Number(first, second, &a, &b);
    return TrianglesMeet(a, b);
}

Triangle Rotated(const Triangle& t)
{
    return {t[1], t[2], t[0]};
}

Triangle Reversed(const Triangle& t)
{
    return {t[0], t[2], t[1]};
}

// The triangle (0,0,0) (4,0,0) (0,4,0) of the plane z = 0 is the first of most cases.
const Triangle kBase {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}};

} // namespace

TEST(TriangleIntersection, CasesByWhatTheTrianglesShare)
{
    struct Case {
        const char* what;
        Triangle first, second;
        bool meet;
    };
    const Case cases[] = {
        // Nothing shared.
        {"apart", kBase, {{{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}}, false},
        {"crossing", kBase, {{{1, 1, -1}, {1, 1, 1}, {3, -2, 0}}}, true},
        {"corner on the face", kBase, {{{1, 1, 0}, {1, 1, 2}, {2, 2, 2}}}, true},
        {"corner on a side", kBase, {{{2, 0, 0}, {2, 0, 2}, {2, -2, 2}}}, true},
        {"corner on a corner", kBase, {{{4, 0, 0.0f}, {5, 0, 1}, {5, 1, 1}}}, false}, // that corner is shared
        {"sides crossing in space", kBase, {{{2, -1, 0}, {2, 1, 0}, {2, 0, 3}}}, true},
        {"just beside a side", kBase, {{{2, 2.0000005f, -1}, {2, 2.0000005f, 1}, {5, 5, 0}}}, false},
        {"just touching a side", kBase, {{{2, 2, -1}, {2, 2, 1}, {5, 5, 0}}}, true},
        {"coplanar overlap", kBase, {{{1, 1, 0}, {5, 1, 0}, {1, 5, 0}}}, true},
        {"coplanar inside", kBase, {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}}, true},
        {"coplanar apart", kBase, {{{3, 3, 0}, {6, 3, 0}, {3, 6, 0}}}, false},
        {"coplanar sides touching", kBase, {{{2, 2, 0}, {6, 2, 0}, {2, 6, 0}}}, true},
        // One shared point.
        {"shared corner, apart", kBase, {{{0, 0, 0}, {-1, -1, 1}, {-1, 1, 1}}}, false},
        {"shared corner, crossing beyond", kBase, {{{0, 0, 0}, {3, 1, -1}, {1, 3, 1}}}, true},
        {"shared corner, side through the face", kBase, {{{0, 0, 0}, {1, 1, 0}, {0, 0, 5}}}, true},
        {"shared corner, coplanar, overlapping", kBase, {{{0, 0, 0}, {3, 3, 0}, {-3, 3, 0}}}, true},
        {"shared corner, coplanar, apart", kBase, {{{0, 0, 0}, {-3, 0, 0}, {0, -3, 0}}}, false},
        {"shared corner, coplanar, sides along each other", kBase, {{{0, 0, 0}, {2, 0, 0}, {1, -1, 0}}}, true},
        {"shared corner, opposite side crosses", kBase, {{{0, 4, 0}, {1, 1, -1}, {1, 1, 1}}}, true},
        // A shared edge.
        {"shared edge, folded", kBase, {{{0, 0, 0}, {4, 0, 0}, {0, 0, 4}}}, false},
        {"shared edge, flat", kBase, {{{0, 0, 0}, {4, 0, 0}, {2, -3, 0}}}, false},
        {"shared edge, folded onto", kBase, {{{0, 0, 0}, {4, 0, 0}, {1, 1, 0}}}, true},
        // Three: a duplicate, not an intersection.
        {"same triangle", kBase, kBase, false},
        {"same triangle reversed", kBase, Reversed(kBase), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer depends neither on the order of the triangles nor on their corners'.
        EXPECT_EQ(c.meet, Meet(c.first, c.second));
        EXPECT_EQ(c.meet, Meet(c.second, c.first));
        EXPECT_EQ(c.meet, Meet(Rotated(c.first), Reversed(c.second)));
        EXPECT_EQ(c.meet, Meet(Reversed(Rotated(c.second)), Rotated(Rotated(c.first))));
    }
}

TEST(TriangleIntersection, DecidedExactlyAtTheLimitOfFloat)
{
    // The second triangle stands on the line x + y = 1 of z = 0, one float step either
    // side of the first triangle's hypotenuse, far from the origin where the steps are
    // relatively tiny.
    const float big = 8388608.0f; // 2^23: float steps of 1
    const Triangle first {{{big, big, 0}, {big + 4, big, 0}, {big, big + 4, 0}}};
    for (const auto& [offset, meet] : {std::pair<float, bool> {-1.0f, true}, {0.0f, true}, {1.0f, false}}) {
        SCOPED_TRACE(offset);
        const float x = big + 2 + offset;
        const Triangle second {{{x, big + 2, -1}, {x, big + 2, 1}, {x + 4, big + 6, 0}}};
        EXPECT_EQ(meet, Meet(first, second));
    }
}
