// RV_query_point, RV_query_box and RV_cast_ray against the scan of every
// shape with the written tests (tests/reference.h), bit for bit: slots,
// fractions, points, normals and their order, with room for every answer,
// for one fewer and for none. On the fast builds the queries take their
// candidates from the broad phase's grid, so every scene here has enough
// shapes for a grid unless it says otherwise; the plain build scans.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "RV_contacts.h"
#include "RV_functions.h"
#include "RV_keep_contacts.h"
#include "RV_queries.h"
#include "bounds.h"
#include "reference.h"
#include "splitmix.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct owned_shape {
    RV_shape shape = {};
    std::vector<RV_vector_2> points, world;
};

// A scene from RV_new_scene over shapes it owns, each static, its local
// points turned by angle, then moved to position.
struct query_scene {
    RV_scene* scene = RV_new_scene();
    std::vector<std::unique_ptr<owned_shape>> owned;
    std::vector<RV_shape*> slots;

    void add(std::vector<RV_vector_2> points, RV_vector_2 position = {0, 0}, double angle = 0) {
        auto o = std::make_unique<owned_shape>();
        o->points = std::move(points);
        o->world.assign(o->points.size(), {kNaN, kNaN});
        o->shape.points = o->points.data();
        o->shape.transformed_points = o->world.data();
        o->shape.point_count = static_cast<uint16_t>(o->points.size());
        o->shape.scale = {1, 1};
        o->shape.position = position;
        o->shape.angle = angle;
        o->shape.flags = RV_SHAPE_IS_STATIC;
        slots.push_back(&o->shape);
        owned.push_back(std::move(o));
    }

    // The world points of the latest tick.
    void tick() {
        scene->shapes = slots.data();
        scene->shape_count = static_cast<uint16_t>(slots.size());
        RV_tick(scene, 0.0);
    }

    RV_vector_2 world(int slot, int point) const { return slots[slot]->transformed_points[point]; }
};

std::vector<RV_vector_2> box(double half_x, double half_y) {
    return {{-half_x, -half_y}, {-half_x, half_y}, {half_x, half_y}, {half_x, -half_y}};
}

std::vector<RV_vector_2> ngon(int corners, double radius, bool reversed = false) {
    std::vector<RV_vector_2> points;
    for (int k = 0; k < corners; k++) {
        double a = (reversed ? 1 : -1) * 6.283185307179586 * k / corners;
        points.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return points;
}

// The three queries against the model; what differs, or nothing.
std::string point_difference(const query_scene& s, RV_vector_2 x) {
    return reference::point_against_model(s.scene, x);
}
std::string box_difference(const query_scene& s, RV_vector_2 lower, RV_vector_2 upper) {
    return reference::box_against_model(s.scene, lower, upper);
}
std::string ray_difference(const query_scene& s, RV_vector_2 start, RV_vector_2 end) {
    return reference::ray_against_model(s.scene, start, end);
}

// A crowd in the manner of the scaling scenes, and the shapes that the grid
// cannot place: turned boxes, polygons of either winding, slivers and
// needles, huge and non-convex shapes, degenerate ones and those of 0 to 2
// points.
void fill_crowd(query_scene* s, rng* r, int boxes, double side, RV_vector_2 centre) {
    for (int i = 0; i < boxes; i++) {
        RV_vector_2 at = {centre.x + uniform(r, -side, side), centre.y + uniform(r, -side, side)};
        double turn = uniform(r, 0, 6.283185307179586);
        switch (next(r) % 16) {
        case 0: s->add(ngon(3 + static_cast<int>(next(r) % 6), uniform(r, 2, 9), next(r) & 1), at, turn); break;
        case 1: s->add(box(uniform(r, 20, 60), 0.01), at, turn); break;                // sliver
        case 2: s->add({{0, 0}, {uniform(r, 5, 30), 0.5}, {0, 1}}, at, turn); break;    // needle
        case 3: s->add({{0, 0}, {4, 4}, {8, 0}, {4, 2}}, at, turn); break;              // not convex
        case 4: s->add({{0, 0}, {3, 3}, {6, 6}}, at, turn); break;                      // collinear
        case 5: s->add({{-3, 0}, {3, 0}}, at, turn); break;                             // a segment
        case 6: s->add({{0, 0}}, at); break;
        case 7: s->add({}, at); break;
        default: s->add(box(uniform(r, 2, 8), uniform(r, 2, 8)), at, turn); break;
        }
    }
    s->add(box(side * 0.6, 3), centre, 0.3);  // a level of its own
}

// Points, boxes and segments near the shapes: at vertices, on and along
// edges, through corners, and at random.
void query_crowd(const query_scene& s, rng* r, double side, int rounds) {
    auto any_point = [&] { return RV_vector_2{uniform(r, -side, side), uniform(r, -side, side)}; };
    auto vertex = [&](int* slot, int* point) {
        do *slot = static_cast<int>(next(r) % s.slots.size());
        while (s.slots[*slot]->point_count == 0);
        *point = static_cast<int>(next(r) % s.slots[*slot]->point_count);
        return s.world(*slot, *point);
    };
    for (int k = 0; k < rounds; k++) {
        SCOPED_TRACE("round " + std::to_string(k));
        int slot, point;
        RV_vector_2 p = vertex(&slot, &point);
        RV_vector_2 q = s.world(slot, (point + 1) % s.slots[slot]->point_count);
        RV_vector_2 on_edge = vector_2_lerp(p, q, uniform(r, 0, 1));
        RV_vector_2 x = any_point();
        for (RV_vector_2 at : {p, on_edge, x}) ASSERT_EQ(point_difference(s, at), "");
        double reach = uniform(r, 0, side / 4);
        ASSERT_EQ(box_difference(s, {x.x - reach, x.y - reach}, {x.x + reach, x.y + reach}), "");
        ASSERT_EQ(box_difference(s, p, p), "");
        // Just beyond the shape's own box on each side: inside its grid box.
        const RV_shape* shape = s.slots[slot];
        double lo_x = INFINITY, hi_x = -INFINITY, lo_y = INFINITY, hi_y = -INFINITY;
        for (int j = 0; j < shape->point_count; j++) {
            lo_x = std::fmin(lo_x, shape->transformed_points[j].x);
            hi_x = std::fmax(hi_x, shape->transformed_points[j].x);
            lo_y = std::fmin(lo_y, shape->transformed_points[j].y);
            hi_y = std::fmax(hi_y, shape->transformed_points[j].y);
        }
        double right = std::nextafter(hi_x, INFINITY), top = std::nextafter(hi_y, INFINITY);
        ASSERT_EQ(box_difference(s, {right, lo_y}, {right + 1, hi_y}), "");
        ASSERT_EQ(box_difference(s, {lo_x, top}, {hi_x, top + 1}), "");
        ASSERT_EQ(box_difference(s, {lo_x - 1, lo_y}, {std::nextafter(lo_x, -INFINITY), hi_y}), "");
        RV_vector_2 along = v2_ew_add(p, v2_mul(v2_ew_sub(q, p), uniform(r, -3, 4)));
        RV_vector_2 through = v2_ew_add(x, v2_mul(v2_ew_sub(p, x), 2.0));
        RV_vector_2 y = any_point();
        for (auto [start, end] : {std::pair{p, along}, {x, through}, {x, p}, {p, x}, {x, y}, {on_edge, y}}) {
            ASSERT_EQ(ray_difference(s, start, end), "");
        }
    }
}

TEST(Queries, RandomCrowdsMatchTheScan) {
    rng r{20};
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("scene " + std::to_string(round));
        query_scene s;
        int boxes = round < 3 ? 60 : 600;
        double side = std::sqrt(boxes) * 12;
        fill_crowd(&s, &r, boxes, side, {0, 0});
        s.tick();
        query_crowd(s, &r, side, 150);
        // Across the whole world, where the index gives up on its cells.
        ASSERT_EQ(box_difference(s, {-side, -side}, {side, side}), "");
        ASSERT_EQ(ray_difference(s, {-side, -side * 0.9}, {side, side * 0.8}), "");
    }
}

// The scenes that a grid of one cell size falls off, which the grid's
// levels take: huge static boxes over a crowd, a crowd spread over 10^12
// (more cells than 32 bits count, wrapping round the buckets many times),
// sizes over five decades, and two crowds 10^9 apart. And a pile too deep
// for the queries' room for candidates, where they test every slot instead.
TEST(Queries, TrapScenesMatchTheScan) {
    rng r{23};
    struct trap {
        const char* name;
        double side;  // of the queries' square
        void (*fill)(query_scene*, rng*);
    } traps[] = {
        {"ground boxes of half-width 1e4 to 1e8 over a crowd", 300,
         [](query_scene* s, rng* r) {
             fill_crowd(s, r, 400, 300, {0, 0});
             s->add(box(1e4, 10), {0, -320});
             s->add(box(1e6, 10), {0, 0});
             s->add(box(1e8, 30), {5e7, 350}, 0.001);
         }},
        {"a crowd spread over 1e12, with neighbours", 1e12,
         [](query_scene* s, rng* r) {
             fill_crowd(s, r, 200, 1e12, {0, 0});
             for (int k = 0; k < 100; k++) {
                 RV_vector_2 at = {uniform(r, -1e12, 1e12), uniform(r, -1e12, 1e12)};
                 s->add(box(5, 5), at);
                 s->add(box(5, 5), {at.x + 10 + (k % 3 - 1), at.y}, k % 2 * 0.3);
             }
         }},
        {"sizes log-uniform from 1e-2 to 1e3", 1500,
         [](query_scene* s, rng* r) {
             for (int k = 0; k < 500; k++) {
                 double half = std::pow(10.0, uniform(r, -2, 3));
                 s->add(box(half, half * uniform(r, 0.25, 1)), {uniform(r, -1500, 1500), uniform(r, -1500, 1500)},
                        uniform(r, 0, 6.283185307179586));
             }
             fill_crowd(s, r, 100, 1500, {0, 0});
         }},
        {"tiny shapes at the origin, the most, and ordinary ones up and left: cells of 1e-38", 150,
         [](query_scene* s, rng* r) {
             for (int k = 0; k < 24; k++) {
                 s->add(box(1e-38 * uniform(r, 1, 3), 1e-38 * uniform(r, 1, 3)),
                        {uniform(r, -1e-37, 1e-37), uniform(r, -1e-37, 1e-37)}, uniform(r, 0, 6.283185307179586));
             }
             for (int k = 0; k < 10; k++) {
                 s->add(box(uniform(r, 2, 8), uniform(r, 2, 8)), {uniform(r, -150, -20), uniform(r, 20, 150)},
                        uniform(r, 0, 6.283185307179586));
             }
         }},
        {"two crowds 1e9 apart", 5e8,
         [](query_scene* s, rng* r) {
             fill_crowd(s, r, 200, 150, {-5e8, 0});
             fill_crowd(s, r, 200, 150, {5e8, 3});
         }},
        {"1100 boxes piled on one spot", 10,
         [](query_scene* s, rng* r) {
             for (int k = 0; k < 1100; k++) {
                 s->add(box(uniform(r, 3, 6), uniform(r, 3, 6)), {uniform(r, -2, 2), uniform(r, -2, 2)},
                        uniform(r, 0, 6.283185307179586));
             }
         }},
    };
    for (const trap& t : traps) {
        SCOPED_TRACE(t.name);
        query_scene s;
        t.fill(&s, &r);
        s.tick();
        query_crowd(s, &r, t.side, 150);
        // Through each shape's first point, from its mirror across the x
        // axis, beside it: cells on either side of the origin.
        for (int slot = 0; slot < static_cast<int>(s.slots.size()); slot++) {
            if (s.slots[slot]->point_count < 3) continue;
            RV_vector_2 p = s.world(slot, 0);
            ASSERT_EQ(ray_difference(s, {p.x + 2, -p.y}, {p.x - 2, 3 * p.y}), "") << "slot " << slot;
        }
        ASSERT_EQ(box_difference(s, {-t.side, -t.side}, {t.side, t.side}), "");
        ASSERT_EQ(ray_difference(s, {-t.side, -t.side * 0.9}, {t.side, t.side * 0.8}), "");
    }
}

// Two patches of squares, each in a cell of its own, whose cells lie
// exactly 2^32 apart on both axes, so that each cell of one shares its
// bucket with a cell of the other and the low 32 bits of their first cells:
// a box over one patch must not take the other's squares. The lowest
// level's cells are twice the mean of the widened boxes' larger sides, each
// bound one rounding from the points' less or plus the margin, 2^-47 of the
// largest coordinate over 0.7 for a square; worked out here as the broad
// phase does, they place the far patch a quarter cell from its cells' edges.
TEST(Queries, CellsTwoToThe32ApartAreTold) {
    double apart = 0x1p34;
    for (int round = 0; round < 3; round++) {
        double sum = 0;
        for (double offset : {0.0, apart}) {
            for (int j = 0; j < 10; j++) {
                for (int i = 0; i < 10; i++) {
                    double x = offset + 4.0 * i + 2, y = offset + 4.0 * j + 2;
                    double m = kMarginPerMagnitude * (std::max(x, y) + 1) / std::sqrt(kRightTurnKSquared) *
                               (1.0 + kSineExcessCover);
                    sum += std::max(((x + 1) + m) - ((x - 1) - m), ((y + 1) + m) - ((y - 1) - m));
                }
            }
        }
        apart = 0x1p32 * (2.0 * sum / 200);
    }
    query_scene s;
    for (RV_vector_2 offset : {RV_vector_2{0, 0}, RV_vector_2{apart, apart}}) {
        for (int j = 0; j < 10; j++) {
            for (int i = 0; i < 10; i++) s.add(box(1, 1), {offset.x + 4.0 * i + 2, offset.y + 4.0 * j + 2});
        }
    }
    s.tick();
    std::vector<int> far(100);
    ASSERT_EQ(RV_query_box(s.scene, {apart, apart}, {apart + 40, apart + 40}, far.data(), 100), 100);
    EXPECT_EQ(far[0], 100);
    for (int j = 0; j < 10; j++) {
        for (int i = 0; i < 10; i++) {
            SCOPED_TRACE("square " + std::to_string(i) + ", " + std::to_string(j));
            RV_vector_2 centre = {4.0 * i + 2, 4.0 * j + 2};
            int slot = -1;
            EXPECT_EQ(RV_query_box(s.scene, v2_ew_sub(centre, {1.5, 1.5}), v2_ew_add(centre, {1.5, 1.5}), &slot, 1), 1);
            EXPECT_EQ(slot, 10 * j + i);
            EXPECT_EQ(box_difference(s, v2_ew_sub(centre, {2, 2}), v2_ew_add(centre, {2, 2})), "");
            EXPECT_EQ(point_difference(s, centre), "");
            EXPECT_EQ(ray_difference(s, v2_ew_sub(centre, {2, 1.5}), v2_ew_add(centre, {2, 1})), "");
        }
    }
}

// Rows of turned boxes sharing an edge's line, and rays along that line:
// every cross product along it is rounding alone.
TEST(Queries, RaysAlongSharedEdgesMatchTheScan) {
    rng r{21};
    for (double turn : {0.0, 0.5, 0.7853981633974483, 1.3, 3.0}) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        query_scene s;
        RV_vector_2 step = {std::cos(turn) * 10, std::sin(turn) * 10};
        for (int k = 0; k < 40; k++) s.add({{0, 0}, {0, 3}, {8, 3}, {8, 0}}, v2_mul(step, k), turn);
        s.tick();
        for (int k = 0; k < 300; k++) {
            int a = static_cast<int>(next(&r) % 40), b = static_cast<int>(next(&r) % 40);
            RV_vector_2 start = s.world(a, static_cast<int>(next(&r) % 4));
            RV_vector_2 end = v2_ew_add(s.world(b, 3), v2_mul(step, uniform(&r, -0.3, 0.3)));
            ASSERT_EQ(ray_difference(s, start, end), "");
            ASSERT_EQ(ray_difference(s, start, vector_2_lerp(start, end, uniform(&r, 0, 0.05))), "");
        }
    }
}

// The written test without its boxes would cross this edge: it lies 840
// units beyond the segment's end, nearly on its line, and every quotient is
// rounding (t = u = 0).
TEST(Queries, AnEdgeFarAlongTheSegmentsLineIsNotCrossed) {
    RV_vector_2 start = {-0.99013382994379562, -5.1069708275570331};
    RV_vector_2 end = {-0.31610977576190036, -4.1273403085986349};
    RV_vector_2 p = {474.60815900766192, 686.13038121878276}, q = {475.1214803673804, 686.87644549778508};
    RV_vector_2 d = v2_ew_sub(end, start), e = v2_ew_sub(q, p), w = v2_ew_sub(p, start);
    double den = d.x * e.y - d.y * e.x;
    ASSERT_NE(den, 0.0);
    ASSERT_EQ((w.x * e.y - w.y * e.x) / den, 0.0);
    ASSERT_EQ((w.x * d.y - w.y * d.x) / den, 0.0);
    query_scene s;
    s.add({p, q, {p.x - 1, p.y + 2}});
    s.add(box(1, 1), {-50, 0});
    s.add(box(1, 1), {50, 0});
    s.tick();
    EXPECT_EQ(RV_cast_ray(s.scene, start, end, nullptr, 0), 0);
    EXPECT_EQ(ray_difference(s, start, end), "");
}

// Arranged cases, each with what the written tests give where it is plain,
// and every one against the scan. Slot 0 is the box from (0, 0) to
// (100, 100), slot 1 the same box reversed at (200, 0), slot 2 a turned
// square, slot 3 a collinear shape, slots 4 to 6 shapes of 0, 1 and 2
// points, slot 7 a non-convex dart.
query_scene arranged() {
    query_scene s;
    s.add({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    s.add({{200, 0}, {300, 0}, {300, 100}, {200, 100}});
    s.add(box(20, 20), {150, 200}, 0.7853981633974483);
    s.add({{400, 0}, {410, 10}, {420, 20}});
    s.add({});
    s.add({{-50, -50}});
    s.add({{-100, 0}, {-100, 100}});
    s.add({{500, 0}, {540, 40}, {580, 0}, {540, 20}});
    s.tick();
    return s;
}

TEST(Queries, PointsOnEdgesVerticesAndOutsideRanges) {
    query_scene s = arranged();
    struct row {
        const char* name;
        RV_vector_2 x;
        std::vector<int> slots;
    } rows[] = {
        {"inside", {50, 50}, {0}},
        {"on an edge", {0, 50}, {0}},
        {"on a vertex", {100, 100}, {0}},
        {"on the reversed box's vertex", {200, 100}, {1}},
        {"between the boxes", {150, 50}, {}},
        {"on the collinear shape's line, far out", {1000, 600}, {3}},
        {"the one point of a one-point shape", {-50, -50}, {}},
        {"on a two-point shape", {-100, 50}, {}},
        {"in the dart's notch", {540, 10}, {}},
        {"near 1e150", {1e150, 1e150}, {3}},
        {"beyond the index's range", {1e151, -1e151}, {}},
        {"tiny", {1e-150, 1e-150}, {0}},
        {"NaN", {kNaN, 50}, {}},
        {"infinite", {kInf, 50}, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::vector<int> got(8, -1);
        int n = RV_query_point(s.scene, c.x, got.data(), 8);
        got.resize(std::max(0, std::min(n, 8)));
        EXPECT_EQ(got, c.slots);
        EXPECT_EQ(point_difference(s, c.x), "");
    }
}

TEST(Queries, BoxesTouchingEmptyAndUnbounded) {
    query_scene s = arranged();
    struct row {
        const char* name;
        RV_vector_2 lower, upper;
        std::vector<int> slots;
    } rows[] = {
        {"touching a corner", {100, 100}, {120, 120}, {0}},
        {"between the boxes", {101, 0}, {199, 100}, {}},
        {"a point on an edge", {200, 50}, {200, 50}, {1}},
        {"the one-point shape", {-50, -50}, {-50, -50}, {5}},
        {"the two-point shape", {-120, 40}, {-90, 60}, {6}},
        {"lower above upper", {60, 60}, {40, 40}, {}},
        {"everything", {-kInf, -kInf}, {kInf, kInf}, {0, 1, 2, 3, 5, 6, 7}},
        {"NaN", {kNaN, 0}, {100, 100}, {}},
        {"huge", {-1e200, -1e200}, {1e200, 1e200}, {0, 1, 2, 3, 5, 6, 7}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::vector<int> got(8, -1);
        int n = RV_query_box(s.scene, c.lower, c.upper, got.data(), 8);
        got.resize(std::max(0, std::min(n, 8)));
        EXPECT_EQ(got, c.slots);
        EXPECT_EQ(box_difference(s, c.lower, c.upper), "");
    }
}

TEST(Queries, RaysThroughVerticesAlongEdgesAndOfNoLength) {
    query_scene s = arranged();
    struct row {
        const char* name;
        RV_vector_2 start, end;
        std::vector<std::pair<int, int>> hits;  // slot and edge, nearest first
    } rows[] = {
        {"across both boxes", {-10, 50}, {310, 50}, {{0, 0}, {0, 2}, {1, 3}, {1, 1}}},
        {"through a vertex", {-10, -10}, {50, 50}, {{0, 0}, {0, 3}}},
        {"along an edge", {0, -10}, {0, 110}, {{0, 3}, {0, 1}}},
        {"touching a corner", {90, 110}, {110, 90}, {{0, 1}, {0, 2}}},
        {"ending on an edge", {50, 150}, {50, 100}, {{0, 1}}},
        {"from inside", {50, 50}, {50, 150}, {{0, 1}}},
        {"start equal to end", {0, 50}, {0, 50}, {}},
        {"across the two-point shape", {-150, 50}, {-50, 50}, {{6, 0}, {6, 1}}},
        {"near 1e150, every fraction rounding to a half", {-1e150, 50}, {1e150, 50},
         {{0, 0}, {0, 2}, {1, 1}, {1, 3}, {6, 0}, {6, 1}}},
        {"NaN", {kNaN, 50}, {310, 50}, {}},
        {"infinite", {-kInf, 50}, {310, 50}, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        RV_ray_hit hits[16];
        int n = RV_cast_ray(s.scene, c.start, c.end, hits, 16);
        std::vector<std::pair<int, int>> got;
        for (int k = 0; k < std::min(n, 16); k++) got.push_back({hits[k].slot, hits[k].edge});
        EXPECT_EQ(got, c.hits);
        EXPECT_EQ(ray_difference(s, c.start, c.end), "");
    }
}

// A hit's record: the point and the normal as written.
TEST(Queries, AHitCarriesItsFractionPointAndNormal) {
    query_scene s = arranged();
    RV_ray_hit hit;
    ASSERT_EQ(RV_cast_ray(s.scene, {-10, 50}, {310, 50}, &hit, 1), 4);
    EXPECT_EQ(hit.slot, 0);
    EXPECT_EQ(hit.edge, 0);
    EXPECT_EQ(hit.fraction, 10.0 / 320.0);
    EXPECT_EQ(hit.point.x, 0.0);
    EXPECT_EQ(hit.point.y, 50.0);
    EXPECT_EQ(hit.normal.x, -1.0);
    EXPECT_EQ(hit.normal.y, 0.0);
}

TEST(Queries, ASceneNeverTickedHasNoAnswers) {
    query_scene s;
    s.add(box(1, 1));
    s.scene->shapes = s.slots.data();
    s.scene->shape_count = 1;
    int slot;
    RV_ray_hit hit;
    EXPECT_EQ(RV_query_point(s.scene, {0, 0}, &slot, 1), -1);
    EXPECT_EQ(RV_query_box(s.scene, {0, 0}, {1, 1}, &slot, 1), -1);
    EXPECT_EQ(RV_cast_ray(s.scene, {-5, 0}, {5, 0}, &hit, 1), -1);
    EXPECT_EQ(RV_query_point(nullptr, {0, 0}, nullptr, 0), -1);
}

// A scene whose ticks leave their contact list out still answers for its
// latest tick, before the next tick as after it, however often the choice
// changes.
TEST(Queries, AListLeftOutLeavesTheQueriesAnswering) {
    rng r{24};
    query_scene s;
    fill_crowd(&s, &r, 200, 170, {0, 0});
    ASSERT_EQ(RV_keep_contacts(s.scene, 0), 0);
    s.tick();
    EXPECT_EQ(RV_get_contacts(s.scene, nullptr, 0), -1);
    query_crowd(s, &r, 170, 20);
    ASSERT_EQ(RV_keep_contacts(s.scene, 1), 0);
    EXPECT_EQ(RV_get_contacts(s.scene, nullptr, 0), -1) << "a list before the next tick";
    query_crowd(s, &r, 170, 20);
    ASSERT_EQ(RV_keep_contacts(s.scene, 0), 0);
    query_crowd(s, &r, 170, 20);
    ASSERT_EQ(RV_keep_contacts(s.scene, 1), 0);
    s.tick();
    EXPECT_GE(RV_get_contacts(s.scene, nullptr, 0), 0);
    query_crowd(s, &r, 170, 20);
}

// Each scene answers for its own latest tick, whatever other scenes ticked
// since; one whose count changed after its tick is scanned, and one ticked
// with too few shapes for a grid is scanned until a tick builds one.
TEST(Queries, OtherTicksAndChangedCountsLeaveAnswersRight) {
    rng r{22};
    query_scene a, b;
    fill_crowd(&a, &r, 200, 170, {0, 0});
    fill_crowd(&b, &r, 200, 170, {0, 0});
    a.tick();
    b.tick();
    for (int k = 0; k < 5; k++) b.tick();
    query_crowd(a, &r, 170, 40);
    a.scene->shape_count = 2;
    query_crowd(a, &r, 170, 10);  // the first two slots only
    RV_tick(a.scene, 0.0);
    query_crowd(a, &r, 170, 10);
    a.tick();
    query_crowd(a, &r, 170, 40);
}

}  // namespace
