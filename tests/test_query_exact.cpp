// The collision query bit for bit against the written formulas (reference.h),
// on pairs built to sit on either side of each shortcut of the library's
// fast query: near-ties of overlaps (where its guess of the reference edge
// fails) and of incident edges, facing signs of an ulp (where its quick
// facing test differs from the written one), gaps at the edge of what the
// quotients keep, sizes and positions at the ends of the ranges it takes and
// beyond, four, eight and many points; then a table of right angles,
// 45-degree turns, equal sizes, touching and same centres at every scale, and
// random pairs. Every pair goes both ways round.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "RV_functions.h"
#include "RV_math.h"
#include "exact.h"
#include "reference.h"
#include "splitmix.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kQuarter = 0.78539816339744830962;  // pi / 4

// ---- The model ----

// The written query, drawing off: the model holds no picture.
projected_points_data model_query(const RV_shape* a, const RV_shape* b) {
    reference::frame none;
    return reference::project_points(&none, const_cast<RV_shape*>(a), const_cast<RV_shape*>(b));
}

// ---- Pairs ----

using points = std::vector<RV_vector_2>;

// A shape's world points, the local ones turned by angle and moved by
// offset, and its position, which is the offset unless given apart.
struct pose {
    points local;
    RV_vector_2 offset;
    double angle;
    RV_vector_2 position;
};

pose at(points local, RV_vector_2 offset, double angle = 0) { return {std::move(local), offset, angle, offset}; }

pose with_position(pose p, RV_vector_2 position) {
    p.position = position;
    return p;
}

struct body {
    std::vector<RV_vector_2> world;
    RV_shape shape;
};

void place(body* b, const pose& p) {
    double c = std::cos(p.angle), s = std::sin(p.angle);
    b->world.clear();
    for (RV_vector_2 l : p.local) {
        RV_vector_2 turned = p.angle == 0 ? l : RV_vector_2{c * l.x - s * l.y, s * l.x + c * l.y};
        b->world.push_back({turned.x + p.offset.x, turned.y + p.offset.y});
    }
    b->shape = {};
    b->shape.points = b->world.data();
    b->shape.transformed_points = b->world.data();
    b->shape.point_count = static_cast<uint16_t>(p.local.size());
    b->shape.scale = {1, 1};
    b->shape.position = p.position;
    b->shape.flags = RV_SHAPE_IS_STATIC;
}

// Clockwise when y points up.
points box(double half_width, double half_height) {
    return {{-half_width, -half_height}, {-half_width, half_height}, {half_width, half_height}, {half_width, -half_height}};
}

points ngon(int n, double radius, double turn = 0) {
    points v;
    for (int k = 0; k < n; k++) {
        double a = turn - 6.283185307179586 * k / n;
        v.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return v;
}

points scaled(points v, double by) {
    for (RV_vector_2& p : v) p = {p.x * by, p.y * by};
    return v;
}

struct pair_case {
    std::string name;
    pose a, b;
};

::testing::AssertionResult same_result(const projected_points_data& got, const projected_points_data& want) {
    if (auto r = same_double(got.penetration, want.penetration); !r) return r << " (penetration)";
    if (want.penetration == 0.0) return ::testing::AssertionSuccess();
    if (got.reference_shape != want.reference_shape || got.incident_shape != want.incident_shape) {
        return ::testing::AssertionFailure() << "the reference and incident shapes differ";
    }
    if (got.reference_line_index != want.reference_line_index || got.incident_line_index != want.incident_line_index) {
        return ::testing::AssertionFailure() << "edges " << got.reference_line_index << "/" << got.incident_line_index
                                             << " where " << want.reference_line_index << "/"
                                             << want.incident_line_index << " are expected";
    }
    return same_vector(got.contact_point, want.contact_point) << " (contact point)";
}

void expect_as_written(const pose& pa, const pose& pb) {
    body a, b;
    place(&a, pa);
    place(&b, pb);
    EXPECT_TRUE(same_result(project_points(&a.shape, &b.shape), model_query(&a.shape, &b.shape)));
    EXPECT_TRUE(same_result(project_points(&b.shape, &a.shape), model_query(&b.shape, &a.shape)));
}

void expect_table_as_written(const std::vector<pair_case>& cases) {
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_written(c.a, c.b);
    }
}

// ---- Near-ties and the thresholds of the shortcuts ----

// The written choice of a pair: the reference edge (shape_a's edges 0...,
// shape_b's 100...), or the incident edge; -1 for no contact.
int choice(const projected_points_data& r, const RV_shape* a, bool incident) {
    if (r.penetration == 0.0) return -1;
    return incident ? r.incident_line_index : (r.reference_shape == a ? 0 : 100) + r.reference_line_index;
}

// A family of pairs over a parameter t, between two values at which the
// written choice differs.
struct family {
    const char* name;
    pose (*a)(double t);
    pose (*b)(double t);
    double lo, hi;
    bool incident;
};

// Where the written choice of a family changes: halved down to two
// neighbouring doubles, between which two edges tie to the last bits. The
// pairs there and at t (1 +- 2^-k), across the sizes of the estimates, go to
// both queries.
void expect_flip_as_written(const family& f) {
    auto choice_at = [&f](double t) {
        body a, b;
        place(&a, f.a(t));
        place(&b, f.b(t));
        return choice(model_query(&a.shape, &b.shape), &a.shape, f.incident);
    };
    double lo = f.lo, hi = f.hi;
    const int at_lo = choice_at(lo);
    ASSERT_NE(at_lo, choice_at(hi)) << f.name << ": the choice does not change between the ends";
    while (std::nextafter(lo, hi) != hi) {
        double middle = lo + (hi - lo) / 2;
        if (middle == lo || middle == hi) break;
        (choice_at(middle) == at_lo ? lo : hi) = middle;
    }
    std::vector<double> ts = {lo, hi, std::nextafter(lo, -kInf), std::nextafter(hi, kInf)};
    for (int k : {52, 45, 30, 23, 21, 19, 12, 10, 8, 5}) {
        ts.push_back(lo * (1 - std::ldexp(1.0, -k)));
        ts.push_back(hi * (1 + std::ldexp(1.0, -k)));
    }
    for (double t : ts) {
        SCOPED_TRACE(testing::Message() << f.name << " at t = " << std::setprecision(17) << t);
        expect_as_written(f.a(t), f.b(t));
    }
}

// Overlaps of two edges that cross over as a shape slides: a box and a
// turned box (the guess, from an estimate of 1/sqrt(nn), is good to
// 2^-11), the same with more than eight points, on sides that face away,
// and octagons; and with the shapes' sides parallel, where an overlap
// appears on both shapes at once.
TEST(QueryExact, NearTiesOfOverlaps) {
    const family families[] = {
        {"box and turned box, one way", [](double) { return at(box(1, 1), {0, 0}); },
         [](double t) { return at(box(0.6, 0.4), {1.25, t}, 0.3); }, 0.7, 0.8, false},
        {"box and turned box, the other way", [](double) { return at(box(1, 1), {0, 0}); },
         [](double t) { return at(box(0.6, 0.4), {1.25, t}, 0.3); }, 1.25, 1.35, false},
        {"box and turned box of eleven points", [](double) { return at(box(1, 1), {0, 0}); },
         [](double t) {
             return at({{-0.6, -0.4}, {-0.6, 0.4}, {0.6, 0.4}, {0.6, 0.3}, {0.6, 0.2}, {0.6, 0.1}, {0.6, 0},
                        {0.6, -0.1}, {0.6, -0.2}, {0.6, -0.3}, {0.6, -0.4}},
                       {1.25, t}, 0.3);
         },
         0.7, 0.8, false},
        {"octagons", [](double) { return at(ngon(8, 1), {0, 0}); },
         [](double t) { return at(ngon(8, 0.7), {1.3, t}, 0.2); }, 0.7, 0.85, false},
        {"aligned boxes", [](double) { return at(box(1, 1), {0, 0}); },
         [](double t) { return at(box(1, 1), {1, t}); }, 0.9, 1.1, false},
    };
    for (const family& f : families) expect_flip_as_written(f);
    // Overlaps that differ in the last bits: offsets an ulp apart. Then
    // written overlaps that the rounding of their two quotients moves off
    // (H - L) / sqrt(nn): a box 2^48 tall with a sliver 1 thick near its
    // foot, where both ends of the overlap along the top edge lie 2^48 away
    // and the written overlap comes to 1.05, while the sliver's lower edges,
    // 1/32 out of level, overlap by 1.03; and overlaps of 2^-1017 and 0.8%
    // more along edges of 2^50, whose quotients, some 100 units of the
    // smallest subnormal, round to one value: the written overlaps tie, and
    // the first edge wins.
    const double one_up = std::nextafter(1.0, 2.0), one_down = std::nextafter(1.0, 0.0);
    const double side = 0x1p50, x_depth = 99.6 * 0x1p-1024, y_depth = 100.4 * 0x1p-1024;
    expect_table_as_written({
        {"x offset an ulp up", at(box(1, 1), {0, 0}), at(box(1, 1), {one_up, 1})},
        {"x offset an ulp down", at(box(1, 1), {0, 0}), at(box(1, 1), {one_down, 1})},
        {"both offsets an ulp apart", at(box(1, 1), {0, 0}), at(box(1, 1), {one_up, one_down})},
        {"an overlap far from its edge", at({{-0.7, 0}, {-0.7, 0x1p48}, {0.7, 0x1p48}, {0.7, 0}}, {0, 0}),
         at({{0, 0}, {-4, 0.03125}, {-4, 1}, {4, 1}, {4, 0.03125}}, {0, 1})},
        {"overlaps whose quotients underflow",
         with_position(at({{-side, -side}, {-side, 0}, {0, 0}, {0, -side}}, {0, 0}), {-side / 2, -side / 2}),
         with_position(at({{-x_depth, -y_depth}, {-x_depth, side}, {side, side}, {side, -y_depth}}, {0, 0}),
                       {side / 2, side / 2})},
    });
}

// Incident edges whose normals lie nearly symmetric about the reference
// normal, turned through the tie, where the written dots of the unit normals
// decide to the last bit: a diamond and a 16-gon, then a rectangle and a
// flattened 16-gon, whose edges differ in length; and a diamond of exact
// coordinates, tied exactly.
TEST(QueryExact, NearTiesOfIncidentEdges) {
    const family families[] = {
        {"diamond", [](double) { return at(box(2, 1), {0, 0}); },
         [](double t) { return at(box(0.5, 0.5), {0.1, 1.5}, t); }, 0.75, 0.82, true},
        {"16-gon", [](double) { return at(box(2, 1), {0, 0}); },
         [](double t) { return at(ngon(16, 0.6, t - 0.5), {0.1, 1.5}); }, 0.49, 0.53, true},
        {"rectangle", [](double) { return at(box(2, 1), {0, 0}); },
         [](double t) { return at(box(0.5, 0.3), {0.1, 1.3}, t); }, 0.75, 0.82, true},
        {"flattened 16-gon", [](double) { return at(box(2, 1), {0, 0}); },
         [](double t) {
             points v = ngon(16, 0.6);
             for (RV_vector_2& p : v) p.y *= 0.7;
             return at(v, {0.1, 1.4}, t);
         },
         0.05, 0.35, true},
    };
    for (const family& f : families) expect_flip_as_written(f);
    expect_table_as_written({{"exact diamond", at(box(2, 1), {0, 0}), at({{-1, 0}, {0, 1}, {1, 0}, {0, -1}}, {0.25, 1.75})}});
}

// The quick facing test, the sign of dot(direction, n), against the written
// dot with the unit normal: positions whose component across the edges of
// the smallest overlap (the first box's left and right edges, of the same
// overlap) is an ulp, a subnormal, or either side of 2^-50 of the position's
// length, below which rounding may give either dot product either sign.
// Only one of the two faces.
TEST(QueryExact, FacingSignsNearZero) {
    std::vector<pair_case> cases;
    const double up = std::nextafter(0.0, 1.0);
    const double slack = 0x1p-50;
    for (double e : {up, 0x1p-1022, 0x1p-60, slack / 4, slack / 2, slack * 2, slack * 32, 0x1p-20}) {
        for (double sign : {1.0, -1.0}) {
            cases.push_back({"across by " + std::string(sign < 0 ? "-" : "") + "2^" + std::to_string(std::log2(e)),
                             at(box(1, 1), {0, 0}),
                             with_position(at(box(0.5, 0.5), {1.45, 0}, 0.2), {sign * e, 1})});
        }
    }
    // Equal boxes, every overlap on both shapes.
    for (double e : {0x1p-60, 0x1p-51, 0x1p-49}) {
        cases.push_back({"equal boxes, across by " + std::to_string(e), at(box(1, 1), {0, 0}), at(box(1, 1), {e, 0})});
    }
    // A direction an ulp off a diagonal edge of the least overlap: s is
    // -2^-49, and the written dot with the unit normal rounds to 0, so the
    // edge does not face. Then the same with edges of 2^59.5 and a
    // direction of 2^-503.
    const points diamond = {{0, -2}, {-2, 0}, {0, 2}, {2, 0}};
    for (auto [size, apart] : {std::pair{1.0, 1.0}, std::pair{0x1p58, 0x1p-506}}) {
        cases.push_back({"direction along the least overlap's edge at scale 2^" + std::to_string(std::log2(size)),
                         at(scaled(diamond, size), {0, 0}),
                         with_position(at(scaled(box(0.5, 0.5), size), {-1.3 * size, 1.3 * size}),
                                       {0x1.7fffffffffffep+2 * apart, 0x1.7ffffffffffffp+2 * apart})});
    }
    expect_table_as_written(cases);
}

// Separation, decided on the dot products: gaps either side of kGapSlack of
// the extents (the gap beyond the box's far side), a gap whose quotients fall
// below kSmallestQuotient of the edge and one that divides to a zero
// quotient, and touching.
TEST(QueryExact, GapsAtTheEdgeOfTheQuotients) {
    std::vector<pair_case> cases;
    for (double gap : {kGapSlack * 32, kGapSlack * 4, kGapSlack * 2, kGapSlack / 2, kGapSlack / 8}) {
        cases.push_back({"beyond the far side by " + std::to_string(gap), at(box(1, 1), {0, 0}),
                         at(box(1, 1), {2 + 2 * gap, 0.3})});
    }
    // Faces meeting at x = 0, so that gaps of any size can be written.
    for (double gap : {0x1p-900, kSmallestQuotient * 2, kSmallestQuotient / 8, 0x1p-1000, 0x1p-1073, 0x1p-1074, 0.0}) {
        std::string tag = std::to_string(std::log2(gap));
        for (double side : {1.0, -1.0}) {
            double x = side * gap;
            points right = {{x, -0.75}, {x, 1.25}, {x + 2, 1.25}, {x + 2, -0.75}};
            cases.push_back({(side > 0 ? "faces at zero, gap 2^" : "faces at zero, overlap 2^") + tag,
                             at(box(1, 1), {-1, 0}), with_position(at(right, {0, 0}), {1, 0.25})});
        }
    }
    cases.push_back({"touching, equal", at(box(1, 1), {0, 0}), at(box(1, 1), {2, 0})});
    cases.push_back({"touching at a corner", at(box(1, 1), {0, 0}), at(box(1, 1), {2, 2})});
    cases.push_back({"touching, turned", at(box(1, 1), {0, 0}), at(box(0.5, 0.5), {1 + 0.5 * std::sqrt(2.0), 0}, kQuarter)});
    expect_table_as_written(cases);
}

// The ranges the fast query takes: squared edge lengths in
// [kEdgeMin, kEdgeMax] and at most kMaxEdges edges, either side of each;
// positions from 2^-400 to 2^1000 apart; and values that are not finite.
TEST(QueryExact, EndsOfTheProvedRanges) {
    std::vector<pair_case> cases;
    // A box of half size h has edges of 2h: nn = 4 h^2.
    const double low = std::sqrt(kEdgeMin) / 2, high = std::sqrt(kEdgeMax) / 2;
    for (double h : {low / 2, low, low * 2, low * 4, high / 2, high, high * 2, high * 4}) {
        std::string tag = std::to_string(std::log2(h));
        cases.push_back({"boxes of half size 2^" + tag, at(box(h, h), {0, 0}), at(box(h, 0.8 * h), {h, 0.5 * h}, 0.3)});
        cases.push_back({"octagons of radius 2^" + tag, at(ngon(8, h), {0, 0}), at(ngon(8, h), {0.7 * h, 0.6 * h}, 0.2)});
    }
    // Apart by d in each component: magnitudes far up and down, with no
    // bound of the fast query between them.
    for (double apart : {0x1p199, 0x1p200, 0x1p201, 0x1p1000, 0x1p-299, 0x1p-300, 0x1p-301, 0x1p-400}) {
        cases.push_back({"positions 2^" + std::to_string(std::log2(apart)) + " apart", at(box(1, 1), {0, 0}),
                         with_position(at(box(1, 1), {1.5, 0.5}), {apart, apart})});
    }
    // Edges of 2^65, whose nn is past float's range, about a unit box at a
    // corner that overlaps least along one of its own edges.
    const points huge = {{-0x1p65, -0x1p65}, {-0x1p65, 0}, {0, 0}, {0, -0x1p65}};
    cases.push_back({"edges of 2^65 about a unit box", with_position(at(huge, {0, 0}), {-0x1p64, -0x1p64}),
                     at(box(0.5, 0.5), {-0.35, -0.35}, 0.3)});
    cases.push_back({"the same positions", at(box(1, 1), {0, 0}), at(box(0.5, 2), {0, 0}, 0.4)});
    // Apart positions, and still no edge faces: segments on the line
    // through them.
    cases.push_back({"segments on one line", at({{-1, 0}, {1, 0}}, {0, 0}), at({{-0.75, 0}, {0.75, 0}}, {1.25, 0})});
    cases.push_back({"a point at infinity", at(box(1, 1), {0, 0}), at({{-1, -1}, {-1, 1}, {kInf, 1}, {1, -1}}, {0.5, 0})});
    cases.push_back({"a point not a number", at(box(1, 1), {0, 0}), at({{-1, -1}, {NAN, 1}, {1, 1}, {1, -1}}, {0.5, 0})});
    for (int n : {kMaxEdges - 1, kMaxEdges, kMaxEdges + 1, 40}) {
        cases.push_back({std::to_string(n) + "-gon", at(ngon(n, 1), {0, 0}), at(box(0.5, 0.5), {0.9, 0.3}, 0.2)});
        cases.push_back({std::to_string(n) + "-gons", at(ngon(n, 1), {0, 0}), at(ngon(n, 0.7), {1.2, 0.4}, 0.1)});
    }
    // Boxes of 40 points a quarter apart, overlapping by 1.75 along the top
    // edges of one and the bottom edges of the other: all those overlaps
    // are the same exact value, and the first shape's first edge wins.
    points dotted;
    for (int k = 0; k < 8; k++) dotted.push_back({-1.5, -1 + 0.25 * k});
    for (int k = 0; k < 12; k++) dotted.push_back({-1.5 + 0.25 * k, 1});
    for (int k = 0; k < 8; k++) dotted.push_back({1.5, 1 - 0.25 * k});
    for (int k = 0; k < 12; k++) dotted.push_back({1.5 - 0.25 * k, -1});
    cases.push_back({"boxes of 40 points, overlaps tied across the shapes", at(dotted, {0, 0}), at(dotted, {1, 0.25})});
    expect_table_as_written(cases);
}

// Right angles, 45-degree turns, equal sizes, touching and the same centres,
// at sizes from 1e-6 to 1e6 and beyond the proved range (1e-30, 1e30).
TEST(QueryExact, PosesAtEveryScale) {
    struct shape_pose {
        const char* name;
        pose a, b;
    };
    const shape_pose poses[] = {
        {"equal boxes, half over", at(box(1, 1), {0, 0}), at(box(1, 1), {1, 0})},
        {"equal boxes at a right angle", at(box(2, 0.5), {0, 0}), at(box(2, 0.5), {0.5, 1}, 1.5707963267948966)},
        {"box turned 45 degrees", at(box(1, 1), {0, 0}), at(box(1, 1), {1.2, 0.7}, kQuarter)},
        {"both turned 45 degrees", at(box(1, 1), {0, 0}, kQuarter), at(box(1, 0.5), {1.3, 0}, kQuarter)},
        {"touching faces", at(box(1, 1), {0, 0}), at(box(1, 1), {2, 0.5})},
        {"same centres, turned", at(box(1, 0.5), {0, 0}), at(box(1, 0.5), {0, 0}, 0.3)},
        {"octagon against a box", at(ngon(8, 1), {0, 0}), at(box(0.7, 0.7), {1.1, 0.6}, 0.25)},
        {"triangle into a pentagon", at(ngon(5, 1), {0, 0}), at(ngon(3, 0.6), {0.9, -0.4}, 0.5)},
        {"16-gon against an octagon", at(ngon(16, 1), {0, 0}), at(ngon(8, 1), {1.5, 0.3})},
    };
    std::vector<pair_case> cases;
    for (double scale : {1e-30, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e30}) {
        for (const shape_pose& p : poses) {
            pose a = p.a, b = p.b;
            a.local = scaled(a.local, scale);
            b.local = scaled(b.local, scale);
            a.offset = a.position = {a.offset.x * scale, a.offset.y * scale};
            b.offset = b.position = {b.offset.x * scale, b.offset.y * scale};
            cases.push_back({std::string(p.name) + " at scale " + std::to_string(scale), a, b});
        }
    }
    expect_table_as_written(cases);
}

// Random pairs of every size of shape the lanes take, turned and placed at
// random over a wide range of scales, overlapping or not.
TEST(QueryExact, RandomPairs) {
    rng r = {2718281828};
    for (int k = 0; k < 20000; k++) {
        double scale = std::pow(10.0, uniform(&r, -6, 6));
        auto shape = [&](int kind) {
            switch (kind) {
            case 0: return box(uniform(&r, 0.3, 3) * scale, uniform(&r, 0.3, 3) * scale);
            case 1: return ngon(8, uniform(&r, 0.3, 3) * scale, uniform(&r, -4, 4));
            default: return ngon(3 + static_cast<int>(next(&r) % 30), uniform(&r, 0.3, 3) * scale, uniform(&r, -4, 4));
            }
        };
        int kind = static_cast<int>(next(&r) % 4);
        pose a = at(shape(kind % 3), {0, 0}, uniform(&r, -4, 4));
        pose b = at(shape(kind == 3 ? 0 : kind), {uniform(&r, -5, 5) * scale, uniform(&r, -5, 5) * scale},
                    uniform(&r, -4, 4));
        SCOPED_TRACE(testing::Message() << "pair " << k);
        expect_as_written(a, b);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
