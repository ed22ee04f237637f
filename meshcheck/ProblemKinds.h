// ProblemKinds: the kinds of problem the checks count, each with its stable name (the
// JSON key of its count), its severity and a one-line meaning, in the order reports
// list them; and the choice of kinds that make a check fail (--fail-on).
//
// Severities by default: error for what makes a picture wrong (zero and flipped
// normals, inconsistent edges, inside-out components); warning for what is suspect
// (non-unit normals, degenerate and duplicate triangles, non-manifold edges and
// vertices, self-intersections); note for what is legitimate in open sheets (boundary
// edges and loops). The measures (points, components, closed components, volume) are
// not problems and have no kind.
#ifndef PROBLEM_KINDS_H
#define PROBLEM_KINDS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "MeshCheck.h"

namespace meshcheck {

enum class Severity { Note, Warning, Error };

struct ProblemKind {
    const char* name; // e.g. "flipped_normals"
    const char* title; // e.g. "flipped normals"
    Severity severity;
    const char* meaning;
    std::size_t MeshCounts::*count;
};

extern const ProblemKind kProblemKinds[];
extern const std::size_t kProblemKindCount;

// "error", "warning" or "note".
const char* SeverityName(Severity severity);

// A set of kinds, bit i for kProblemKinds[i].
using KindSet = std::uint32_t;

// The kinds of severity error, the default of --fail-on.
KindSet DefaultFailOn();

// Parses a --fail-on list: comma-separated kind names and the words error, warning
// and note, each of which means the kinds of that severity and above. False, with a
// one-line reason in *error, for an empty list or item or an unknown name.
bool ParseFailOn(const std::string& list, KindSet* kinds, std::string* error);

// Whether one of the kinds has a non-zero count.
bool Fails(const MeshCounts& counts, KindSet kinds);

} // namespace meshcheck

#endif
