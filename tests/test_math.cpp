// The twelve vector operations, as the library exports them. Values are
// compared bit for bit: the picture truncates these results to pixels, so the
// written form of each formula matters, not only its value.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "RV_math.h"
#include "exact.h"

namespace {

// Infinity serves both as an input and as an expected result: squaring the difference 2e200 in the
// overflow case passes the double range, so the distance must come out as kInf.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Expected wherever the arithmetic has no value, such as 0 * inf or 0 / 0. NaN compares unequal to
// itself, so == could never confirm these rows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest to a quarter turn, not the exact angle. Its cosine is therefore
// 6.123233995736766e-17 rather than 0, which the first rotation row expects in x.
constexpr double kHalfPi = std::numbers::pi / 2;

// The operation has already run by the time a row exists: actual holds its result, and name is the
// only record of which call produced it.
struct vector_case {
    const char* name;
    RV_vector_2 actual;
    RV_vector_2 expected;
};

struct scalar_case {
    const char* name;
    double actual;
    double expected;
};

TEST(VectorMath, VectorResults) {
    // Special rows follow from the order of operations. Normalizing {1e-200, 0} squares to 0, the
    // reciprocal is infinite, and 1e-200 * inf gives inf while 0 * inf gives NaN. In a lerp with
    // w1 = 0, -0 * 1 + 5 * 0 adds -0 to +0, which is +0.
    const std::vector<vector_case> cases = {
        {"v2_mul", v2_mul({1.5, -2}, 2), {3, -4}},
        {"v2_mul by -1 gives -0", v2_mul({0, 1}, -1), {-0.0, -1}},
        {"v2_mul 0 * inf", v2_mul({kInf, 1}, 0), {kNaN, 0}},
        {"v2_ew_add", v2_ew_add({1, -2}, {0.5, 4}), {1.5, 2}},
        {"v2_ew_add -0 + -0 stays -0", v2_ew_add({-0.0, -0.0}, {-0.0, 0}), {-0.0, 0}},
        {"v2_ew_sub is a - b", v2_ew_sub({1, 5}, {3, 2}), {-2, 3}},
        {"v2_ew_sub -0 - 0", v2_ew_sub({-0.0, 0}, {0, 0}), {-0.0, 0}},
        {"v2_ew_mul", v2_ew_mul({2, -3}, {4, 0}), {8, -0.0}},

        // a*(1 - w1) + b*w1; a + (b - a)*w1 would give x = 0.28000000000000003.
        {"lerp rounding form", vector_2_lerp({0.1, 0.2}, {0.7, 0.9}, 0.3), {0.27999999999999997, 0.41000000000000003}},
        {"lerp midpoint", vector_2_lerp({2, 4}, {6, -8}, 0.5), {4, -2}},
        {"lerp extrapolates past b", vector_2_lerp({1, 1}, {3, 5}, 2), {5, 9}},
        {"lerp extrapolates before a", vector_2_lerp({1, 1}, {3, 5}, -1), {-1, -3}},
        {"lerp w1 0 turns -0 into +0", vector_2_lerp({-0.0, 1}, {5, 7}, 0), {0, 1}},
        {"lerp w1 1 turns -0 into +0", vector_2_lerp({1, 2}, {-0.0, 3}, 1), {0, 3}},
        {"lerp w1 1 with infinite a", vector_2_lerp({kInf, 0}, {1, 0}, 1), {kNaN, 0}},

        {"rot quarter turn", v2_rot({1, 0}, {0, 0}, kHalfPi), {6.123233995736766e-17, 1}},
        {"rot about another origin", v2_rot({2, 1}, {1, 1}, kHalfPi), {1, 2}},
        {"rot by 0 about 0", v2_rot({-3, 4}, {0, 0}, 0), {-3, 4}},
        {"rot NaN angle", v2_rot({1, 1}, {0, 0}, kNaN), {kNaN, kNaN}},
        {"rot infinite angle", v2_rot({1, 1}, {0, 0}, kInf), {kNaN, kNaN}},

        // Multiplied by the reciprocal of the length: 3 / 5 would be 0.6.
        {"normalize (3, 4)", v2_normalize({3, 4}), {0.6000000000000001, 0.8}},
        {"normalize (0, 0)", v2_normalize({0, 0}), {kNaN, kNaN}},
        {"normalize squared length underflows", v2_normalize({1e-200, 0}), {kInf, kNaN}},

        {"rotate_90 is clockwise", v2_rotate_90({1, 0}), {0, -1}},
        {"rotate_90 of (0, 1)", v2_rotate_90({0, 1}), {1, -0.0}},
        {"rotate_neg_90 is counter-clockwise", v2_rotate_neg_90({1, 0}), {-0.0, 1}},
        {"rotate_neg_90 of (2, 3)", v2_rotate_neg_90({2, 3}), {-3, 2}},
    };
    for (const vector_case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_TRUE prints neither vector, so the trace name identifies the failing row. It does
        // not stop the test, and the remaining rows are still compared.
        EXPECT_TRUE(same_vector(c.actual, c.expected));
    }
}

TEST(VectorMath, ScalarResults) {
    const RV_vector_2 origin = {0, 0};
    // An edge of length 2 rather than 1 shows the scaling: the point {1, -3} lies 3 to the right,
    // and 3 / 2 gives 1.5.
    const RV_vector_2 edge_end = {2, 0};
    const std::vector<scalar_case> cases = {
        {"distance (0, 0) to (3, 4)", distance_2({0, 0}, {3, 4}), 5},
        {"distance is symmetric", distance_2({3, 4}, {0, 0}), 5},
        {"distance to itself", distance_2({-7.5, 2}, {-7.5, 2}), 0},
        {"distance overflows, unscaled", distance_2({1e200, 0}, {-1e200, 0}), kInf},
        {"distance underflows, unscaled", distance_2({1e-200, 0}, {0, 0}), 0},
        {"distance with NaN", distance_2({kNaN, 0}, {0, 0}), kNaN},

        {"dot", v2_dot({1, 2}, {3, 4}), 11},
        {"dot of perpendiculars", v2_dot({1, 0}, {0, 1}), 0},

        // In units of the edge's length (2), positive to the right of a -> b.
        {"projection right of the edge", project_along_vectors_normal(origin, edge_end, {1, -3}), 1.5},
        {"projection left of the edge", project_along_vectors_normal(origin, edge_end, {1, 3}), -1.5},
        {"projection on the line beyond the edge", project_along_vectors_normal(origin, edge_end, {5, 0}), 0},
        {"projection onto a vertical edge", project_along_vectors_normal({1, 1}, {1, 5}, {3, 0}), 0.5},
        {"projection with a equal to b", project_along_vectors_normal({1, 1}, {1, 1}, {3, 0}), kNaN},
    };
    for (const scalar_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison has to accept NaN against NaN: projecting onto an edge with equal ends
        // divides zero by zero, and NaN is the result wanted there.
        EXPECT_TRUE(same_double(c.actual, c.expected));
    }
}

}  // namespace
