// Cross-check of the collision query against Box2D 2.4, an independent engine:
// whether random convex polygon pairs overlap, and how deep axis-aligned boxes
// overlap. Box2D works in float and gives every polygon a skin of
// b2_polygonRadius, so pairs within a small margin of touching are left out.
// Every pair is also held against the written query (reference.h), bit for
// bit.

#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_polygon_shape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "RV_functions.h"
#include "RV_math.h"
#include "reference.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Far above float rounding at these sizes (about 1e-6) and above the two
// skins (0.02) by which Box2D's overlap test reaches past the polygons.
constexpr double kMargin = 0.05;

struct polygon {
    std::vector<RV_vector_2> local;  // clockwise when y points up
    RV_vector_2 position;
    double angle;
};

// Points on an ellipse at sorted random angles: strictly convex, no gap of
// half a turn or more so that the local origin lies inside.
polygon random_polygon(std::mt19937* rng) {
    std::uniform_int_distribution<int> count(3, 8);
    std::uniform_real_distribution<double> turn(0.0, 2 * kPi);
    std::uniform_real_distribution<double> radius(0.5, 5.0);
    std::uniform_real_distribution<double> place(-6.0, 6.0);
    int n = count(*rng);
    std::vector<double> angles;
    for (;;) {
        angles.clear();
        for (int i = 0; i < n; i++) angles.push_back(turn(*rng));
        std::sort(angles.begin(), angles.end());
        double smallest = 2 * kPi + angles[0] - angles[n - 1];
        double largest = smallest;
        for (int i = 1; i < n; i++) {
            smallest = std::min(smallest, angles[i] - angles[i - 1]);
            largest = std::max(largest, angles[i] - angles[i - 1]);
        }
        if (smallest > 0.15 && largest < kPi - 0.15) break;
    }
    double rx = radius(*rng), ry = radius(*rng);
    polygon p;
    for (int i = n - 1; i >= 0; i--) {  // descending angles: clockwise
        p.local.push_back({rx * std::cos(angles[i]), ry * std::sin(angles[i])});
    }
    p.position = {place(*rng), place(*rng)};
    p.angle = turn(*rng);
    return p;
}

// The library's shape for a polygon; its world points come from a tick.
struct body {
    std::vector<RV_vector_2> local, world;
    RV_shape shape;
};

void make_body(body* b, const polygon& p) {
    b->local = p.local;
    b->world.assign(p.local.size(), {0, 0});
    b->shape = {};
    b->shape.points = b->local.data();
    b->shape.transformed_points = b->world.data();
    b->shape.point_count = static_cast<uint16_t>(p.local.size());
    b->shape.scale = {1, 1};
    b->shape.position = p.position;
    b->shape.angle = p.angle;
    b->shape.flags = RV_SHAPE_IS_STATIC;
}

// Both bodies through one tick at step 0, which fills their world points.
void place_pair(body* a, const polygon& pa, body* b, const polygon& pb) {
    make_body(a, pa);
    make_body(b, pb);
    std::vector<RV_shape*> shapes = {&b->shape, &a->shape};
    RV_scene scene = {shapes.data(), 2, {0, -300}};
    RV_tick(&scene, 0.0);
}

struct box2d_pair {
    b2PolygonShape a, b;
    b2Transform xa, xb;
};

box2d_pair to_box2d(const polygon& pa, const polygon& pb) {
    box2d_pair out;
    const polygon* src[2] = {&pa, &pb};
    b2PolygonShape* dst[2] = {&out.a, &out.b};
    b2Transform* xf[2] = {&out.xa, &out.xb};
    for (int s = 0; s < 2; s++) {
        std::vector<b2Vec2> points;
        // Box2D wants counter-clockwise; Set builds the hull in any case.
        for (auto it = src[s]->local.rbegin(); it != src[s]->local.rend(); ++it) {
            points.push_back(b2Vec2(static_cast<float>(it->x), static_cast<float>(it->y)));
        }
        dst[s]->Set(points.data(), static_cast<int32>(points.size()));
        xf[s]->Set(b2Vec2(static_cast<float>(src[s]->position.x), static_cast<float>(src[s]->position.y)),
                   static_cast<float>(src[s]->angle));
    }
    return out;
}

// Distance between the polygons without their skins; 0 when they overlap.
double box2d_distance(const box2d_pair& p) {
    b2DistanceInput input;
    input.proxyA.Set(&p.a, 0);
    input.proxyB.Set(&p.b, 0);
    input.transformA = p.xa;
    input.transformB = p.xb;
    input.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    return output.distance;
}

TEST(Crosscheck, OverlapAgreesWithBox2D) {
    std::mt19937 rng(20240611);
    const int pairs = 4000;
    int compared = 0, overlapping = 0;
    for (int n = 0; n < pairs; n++) {
        polygon pa = random_polygon(&rng);
        polygon pb = random_polygon(&rng);
        body a, b;
        place_pair(&a, pa, &b, pb);

        projected_points_data ab, ba;
        {
            SCOPED_TRACE(testing::Message() << "pair " << n << " against the written query");
            EXPECT_EQ(reference::query_against_model(&a.shape, &b.shape, &ab), "");
            EXPECT_EQ(reference::query_against_model(&b.shape, &a.shape, &ba), "");
            ASSERT_FALSE(::testing::Test::HasFailure()) << "stopped at the first pair that differs";
        }
        double penetration = ab.penetration;
        double exchanged = ba.penetration;
        box2d_pair p = to_box2d(pa, pb);
        double distance = box2d_distance(p);
        if ((distance > 0 && distance < kMargin) || (penetration > 0 && penetration < kMargin)) {
            continue;  // too close to touching for float and the skin
        }
        SCOPED_TRACE(testing::Message() << "pair " << n << ": penetration " << penetration << ", Box2D distance "
                                        << distance);
        bool ours = penetration != 0.0;
        bool theirs = b2TestOverlap(&p.a, 0, &p.b, 0, p.xa, p.xb);
        ASSERT_EQ(ours, theirs);
        ASSERT_EQ(exchanged != 0.0, ours) << "exchanging the arguments changed the answer";
        ASSERT_EQ((a.shape.flags & RV_SHAPE_IS_COLLIDING) != 0, ours) << "the tick disagrees with the query";
        ASSERT_FALSE(std::isnan(penetration));
        compared++;
        overlapping += ours;
    }
    // Both answers must be well represented, or the agreement says little.
    EXPECT_GT(compared, pairs * 9 / 10);
    EXPECT_GT(overlapping, compared / 5);
    EXPECT_LT(overlapping, compared * 4 / 5);
}

TEST(Crosscheck, BoxDepthMatchesBox2D) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> half(1.0, 5.0);
    std::uniform_real_distribution<double> centre(-5.0, 5.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 2000; n++) {
        RV_vector_2 ha = {half(rng), half(rng)}, hb = {half(rng), half(rng)};
        RV_vector_2 ca = {centre(rng), centre(rng)};
        // Each axis overlaps partially: neither extent holds the other.
        auto offset = [&](double h1, double h2) {
            double low = std::fabs(h1 - h2) + 0.1, high = h1 + h2 - 0.1;
            double d = low + (high - low) * unit(rng);
            return unit(rng) < 0.5 ? -d : d;
        };
        RV_vector_2 cb = {ca.x + offset(ha.x, hb.x), ca.y + offset(ha.y, hb.y)};
        SCOPED_TRACE(testing::Message() << "pair " << n);

        polygon pa = {{{-ha.x, -ha.y}, {-ha.x, ha.y}, {ha.x, ha.y}, {ha.x, -ha.y}}, ca, 0.0};
        polygon pb = {{{-hb.x, -hb.y}, {-hb.x, hb.y}, {hb.x, hb.y}, {hb.x, -hb.y}}, cb, 0.0};
        body a, b;
        place_pair(&a, pa, &b, pb);
        double penetration = project_points(&a.shape, &b.shape).penetration;

        double overlap_x = std::fmin(ca.x + ha.x, cb.x + hb.x) - std::fmax(ca.x - ha.x, cb.x - hb.x);
        double overlap_y = std::fmin(ca.y + ha.y, cb.y + hb.y) - std::fmax(ca.y - ha.y, cb.y - hb.y);
        EXPECT_NEAR(penetration, std::fmin(overlap_x, overlap_y), 1e-9);

        b2PolygonShape sa, sb;
        sa.SetAsBox(static_cast<float>(ha.x), static_cast<float>(ha.y));
        sb.SetAsBox(static_cast<float>(hb.x), static_cast<float>(hb.y));
        b2Transform xa(b2Vec2(static_cast<float>(ca.x), static_cast<float>(ca.y)), b2Rot(0.0f));
        b2Transform xb(b2Vec2(static_cast<float>(cb.x), static_cast<float>(cb.y)), b2Rot(0.0f));
        b2Manifold manifold;
        b2CollidePolygons(&manifold, &sa, xa, &sb, xb);
        ASSERT_GT(manifold.pointCount, 0);
        b2WorldManifold world;
        world.Initialize(&manifold, xa, sa.m_radius, xb, sb.m_radius);
        float deepest = world.separations[0];
        for (int i = 1; i < manifold.pointCount; i++) deepest = std::min(deepest, world.separations[i]);
        // Box2D's separation includes both skins.
        double box2d_depth = -static_cast<double>(deepest) - 2.0 * b2_polygonRadius;
        EXPECT_NEAR(penetration, box2d_depth, 2e-5);
    }
}

}  // namespace
