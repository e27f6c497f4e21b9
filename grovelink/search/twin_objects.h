// Twin objects: objects whose distances to every other object are equal.
// Within a class of twins every distance is one and the same number, and
// between two classes too; so the criterion adds, for a pair of clusters
// each made of twins of one class, the same numbers in the same order as
// for any other such pair of the same two classes and member counts, and
// gives it the same value. docs/speed.md ("Twins") sets out the argument.
#pragma once

#include <cstdint>
#include <vector>

#include "input/proximities.h"
#include "input/row_distances.h"

namespace grovelink {

// The class of every object (ids from 0): the lowest id among its twins,
// its own id when it has none found. Twins are d(p, x) == d(q, x) for every
// other object x, compared as doubles (so -0.0 and +0.0 are alike); the
// distances must hold no NaN. Objects are grouped by a hash of the multiset
// of their distances, and every object of a group is checked against the
// lowest one of it, so every class returned is a class of twins (the check
// may leave twins apart, never put others together). O(n^2) reads, in the
// order the triangle lies.
std::vector<std::int32_t> twin_classes(const ProximityTriangle& triangle, std::int32_t object_count);

// The same for distances measured from the rows, found from the rows
// alone: objects whose rows the measure sees alike (equal numbers for the
// Euclidean measures, the same numbers present for the others) are twins,
// since each of their distances is formed from the same numbers by the
// same operations. Twins whose rows differ stay apart. O(n) rows read.
std::vector<std::int32_t> twin_classes(const RowDistances& distances, std::int32_t object_count);

}  // namespace grovelink
