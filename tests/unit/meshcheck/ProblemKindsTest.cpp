/*
 * Pins down the table of problem kinds, the fail-on lists parsed into sets of those kinds, and the
 * decision whether a mesh's counts fail. A set is a bit mask in which bit i stands for entry i of
 * the table, so the table's order and the masks go together. The first test fixes that order with
 * the severities; the parsing tests and the decision test then build their expected sets from
 * names, so they spell out no bit numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "ProblemKinds.h"

using meshcheck::KindSet;
using meshcheck::kProblemKindCount;
using meshcheck::kProblemKinds;
using meshcheck::MeshCounts;
using meshcheck::ParseFailOn;
using meshcheck::Severity;

namespace {

// Looks each name up in the table and sets the bit of its index: "zero_normals", entry 0, gives 1,
// and with "inconsistent_edges", entry 2, it gives 5. An unknown name adds no bit but fails the
// running test, so a misspelt expectation can't pass as a smaller set.
KindSet KindsNamed(std::initializer_list<const char*> names)
{
    KindSet kinds = 0;
    for (const char* name : names) {
        bool found = false;
        for (std::size_t i = 0; i < kProblemKindCount; ++i) {
            if (std::string(kProblemKinds[i].name) == name) {
                kinds |= KindSet(1) << i;
                found = true;
            }
        }
        EXPECT_TRUE(found) << name;
    }
    return kinds;
}

} // namespace

TEST(ProblemKinds, EachKindHasItsNameSeverityAndMeaning)
{
    const std::pair<const char*, Severity> expected[] = {
        {"zero_normals", Severity::Error},
        {"flipped_normals", Severity::Error},
        {"inconsistent_edges", Severity::Error},
        {"inside_out", Severity::Error},
        {"non_unit_normals", Severity::Warning},
        {"degenerate_triangles", Severity::Warning},
        {"duplicate_triangles", Severity::Warning},
        {"non_manifold_edges", Severity::Warning},
        {"non_manifold_vertices", Severity::Warning},
        {"self_intersections", Severity::Warning},
        {"boundary_edges", Severity::Note},
        {"boundary_loops", Severity::Note},
    };
    // Must stop the test on a mismatch: the loop below indexes the expected array up to the
    // table's count and would run past its end.
    ASSERT_EQ(sizeof expected / sizeof expected[0], kProblemKindCount);
    for (std::size_t i = 0; i < kProblemKindCount; ++i) {
        SCOPED_TRACE(kProblemKinds[i].name);
        EXPECT_EQ(std::string(expected[i].first), kProblemKinds[i].name);
        EXPECT_EQ(expected[i].second, kProblemKinds[i].severity);
        EXPECT_NE(std::string(), kProblemKinds[i].title);
        EXPECT_EQ(std::string::npos, std::string(kProblemKinds[i].meaning).find('\n'));
        // Every kind reads a count of its own.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(kProblemKinds[j].count, kProblemKinds[i].count) << kProblemKinds[j].name;
    }
}

TEST(ProblemKinds, FailOnLists)
{
    struct Case {
        const char* list;
        KindSet kinds;
    };
    // The severities are cumulative: a level selects its own kinds and those of the graver levels,
    // so "warning" includes the errors.
    const KindSet errors = KindsNamed({"zero_normals", "flipped_normals", "inconsistent_edges", "inside_out"});
    const KindSet warnings = KindsNamed({"non_unit_normals", "degenerate_triangles", "duplicate_triangles",
        "non_manifold_edges", "non_manifold_vertices", "self_intersections"});
    const KindSet notes = KindsNamed({"boundary_edges", "boundary_loops"});
    const Case cases[] = {
        {"error", errors},
        {"warning", errors | warnings},
        {"note", errors | warnings | notes},
        {"boundary_loops", notes & KindsNamed({"boundary_loops"})},
        {"self_intersections,inside_out", KindsNamed({"self_intersections", "inside_out"})},
        {"error,boundary_edges", errors | KindsNamed({"boundary_edges"})},
        {"note,error", errors | warnings | notes},
    };
    EXPECT_EQ(errors, meshcheck::DefaultFailOn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        KindSet kinds = 0;
        std::string error;
        EXPECT_TRUE(ParseFailOn(c.list, &kinds, &error)) << error;
        EXPECT_EQ(c.kinds, kinds);
    }
}

TEST(ProblemKinds, FailOnListsThatCannotBeRead)
{
    // Each list is paired with text that its error must contain. Names match by exact case, and
    // the blank after a comma stays part of the name.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty"},
        {"error,", "empty"},
        {",error", "empty"},
        {"errors", "'errors'"},
        {"inside_out,flipped", "'flipped'"},
        {"Error", "'Error'"},
        {"error, warning", "' warning'"},
    };
    for (const auto& [list, mentioned] : cases) {
        SCOPED_TRACE(list);
        // A non-zero start shows that a failed parse leaves the caller's set alone, even when an
        // earlier name such as "inside_out" was good.
        KindSet kinds = 7;
        std::string error;
        EXPECT_FALSE(ParseFailOn(list, &kinds, &error));
        EXPECT_NE(std::string::npos, error.find(mentioned)) << error;
        EXPECT_EQ(std::string::npos, error.find('\n')) << error;
        EXPECT_EQ(7u, kinds);
    }
}

TEST(ProblemKinds, CountsFailWhenAChosenKindIsFound)
{
    MeshCounts counts;
    // Measures never fail.
    counts.components = 3;
    counts.points = 10;
    counts.volume = -1.0;
    const KindSet all = ~KindSet(0);
    EXPECT_FALSE(meshcheck::Fails(counts, all));
    counts.boundaryLoops = 1;
    EXPECT_FALSE(meshcheck::Fails(counts, meshcheck::DefaultFailOn()));
    EXPECT_TRUE(meshcheck::Fails(counts, KindsNamed({"boundary_loops"})));
    EXPECT_FALSE(meshcheck::Fails(counts, KindsNamed({"boundary_edges"})));
    // The loop counted above is only a note, which the default set passes over; this error makes
    // the same counts fail.
    counts.insideOut = 1;
    EXPECT_TRUE(meshcheck::Fails(counts, meshcheck::DefaultFailOn()));
    EXPECT_FALSE(meshcheck::Fails(counts, 0));
}
