// Cross-check of the collision query against Box2D 2.4, an independent engine:
// whether random convex polygon pairs overlap, how deep axis-aligned boxes
// overlap, and where the contact point lies. Box2D works in float and gives
// every polygon a skin of b2_polygonRadius, so pairs within a small margin of
// touching are left out. Every pair is also held against the written query
// (reference.h), bit for bit.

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

// The contact point as its definition writes it, step by step, with what the
// comparison with Box2D needs to know about the way there.
struct contact_model {
    RV_vector_2 point;
    double s0, s1;       // the clipped ends' distances in front of the reference face
    bool clipped;        // a side plane cut the incident edge
    double cos_between;  // |cos| of the angle between the two edges
};

void clip_side(double c, double d, double* lo, double* hi) {
    if (c < 0) {
        double x = c / (c - d);
        *lo = *lo < x ? x : *lo;
    }
    if (d < 0) {
        double x = c / (c - d);
        *hi = x < *hi ? x : *hi;
    }
}

contact_model model_contact(RV_vector_2 p, RV_vector_2 q, RV_vector_2 c, RV_vector_2 d, RV_vector_2 u) {
    RV_vector_2 t = v2_ew_sub(q, p);
    double tt = v2_dot(t, t);
    double c_along = v2_dot(v2_ew_sub(c, p), t), d_along = v2_dot(v2_ew_sub(d, p), t);
    contact_model m;
    // Wholly beyond a side plane: that end of the reference edge.
    if ((c_along < 0 && d_along < 0) || (tt - c_along < 0 && tt - d_along < 0)) {
        m.point = c_along < 0 ? p : q;
        m.s0 = m.s1 = 0;
        m.clipped = true;
        m.cos_between = std::fabs(v2_dot(v2_normalize(v2_ew_sub(d, c)), v2_normalize(t)));
        return m;
    }
    double lo = 0, hi = 1;
    clip_side(c_along, d_along, &lo, &hi);
    clip_side(tt - c_along, tt - d_along, &lo, &hi);
    if (!(lo <= hi)) {
        lo = 0;
        hi = 1;
    }
    RV_vector_2 x0 = vector_2_lerp(c, d, lo), x1 = vector_2_lerp(c, d, hi);
    m.s0 = v2_dot(v2_ew_sub(x0, p), u);
    m.s1 = v2_dot(v2_ew_sub(x1, p), u);
    RV_vector_2 m0 = v2_ew_sub(x0, v2_mul(u, m.s0 * 0.5)), m1 = v2_ew_sub(x1, v2_mul(u, m.s1 * 0.5));
    bool keep0 = m.s0 <= 0, keep1 = m.s1 <= 0;
    m.point = keep0 && !keep1 ? m0 : keep1 && !keep0 ? m1 : vector_2_lerp(m0, m1, 0.5);
    m.clipped = lo != 0 || hi != 1;
    m.cos_between = std::fabs(v2_dot(v2_normalize(v2_ew_sub(d, c)), v2_normalize(t)));
    return m;
}

// The contact model of the edges the library chose, checked against the
// written query on the way.
contact_model contact_of(const RV_shape* a, const RV_shape* b, const projected_points_data& ours) {
    EXPECT_EQ(reference::query_against_model(const_cast<RV_shape*>(a), const_cast<RV_shape*>(b)), "");
    const RV_shape* r = ours.reference_shape;
    const RV_shape* incident = ours.incident_shape;
    int i = ours.reference_line_index, k = ours.incident_line_index;
    RV_vector_2 p = r->transformed_points[i], q = r->transformed_points[(i + 1) % r->point_count];
    return model_contact(p, q, incident->transformed_points[k],
                         incident->transformed_points[(k + 1) % incident->point_count],
                         v2_normalize(v2_rotate_90(v2_ew_sub(p, q))));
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

// ---- Contact point ----

// Box2D's manifold follows the same plan as the contact point's definition
// (clip the incident edge to the reference edge's side planes, keep the ends
// behind the face, place each midway between the surfaces) but with its
// skins of b2_polygonRadius on both polygons, which make two differences:
//  - its side planes stand the two skins outside the reference edge's ends,
//    so a clipped end lies up to kSkins / cos(angle between the edges)
//    further along the incident edge, and the mean moves at most that much;
//  - it keeps an end up to kSkins in front of the face, where the definition
//    keeps only ends behind it. An end inside that band, widened by the side
//    planes' shift (kSkins * tan of the angle), may be kept by one and not by
//    the other: such pairs are decided by the skin and are not compared.
// Beyond that only float rounding remains: at these sizes (up to about 12)
// well below kRounding.
constexpr double kSkins = 2.0 * b2_polygonRadius;
constexpr double kRounding = 1e-5;

enum class verdict { compared, other_face, decided_by_skin, no_box2d_points };

struct contact_comparison {
    verdict outcome;
    double distance;   // between our point and the mean of Box2D's points
    double tolerance;  // kRounding plus the side planes' shift where an end was clipped
};

// b2CollidePolygons on the same pair (a first); the faces match when both
// chose the same shape's edge with the same outward normal.
contact_comparison compare_with_box2d(const polygon& pa, const polygon& pb, const RV_shape* a,
                                      const projected_points_data& ours, const contact_model& model) {
    box2d_pair p = to_box2d(pa, pb);
    b2Manifold manifold;
    b2CollidePolygons(&manifold, &p.a, p.xa, &p.b, p.xb);
    if (manifold.pointCount == 0) {
        return {verdict::no_box2d_points, 0, 0};
    }
    b2WorldManifold world;
    world.Initialize(&manifold, p.xa, p.a.m_radius, p.xb, p.b.m_radius);
    const RV_shape* r = ours.reference_shape;
    int i = ours.reference_line_index;
    RV_vector_2 u = v2_normalize(
        v2_rotate_90(v2_ew_sub(r->transformed_points[i], r->transformed_points[(i + 1) % r->point_count])));
    // world.normal points from a to b whichever face Box2D chose.
    double along = u.x * world.normal.x + u.y * world.normal.y;
    bool same_face = r == a ? manifold.type == b2Manifold::e_faceA && along > 0.9999
                            : manifold.type == b2Manifold::e_faceB && along < -0.9999;
    if (!same_face) {
        return {verdict::other_face, 0, 0};
    }
    double tangent = std::sqrt(1 - model.cos_between * model.cos_between) / model.cos_between;
    double band_low = -kSkins * tangent - kRounding, band_high = kSkins + kSkins * tangent + kRounding;
    for (double side : {model.s0, model.s1}) {
        if (side > band_low && side < band_high) {
            return {verdict::decided_by_skin, 0, 0};
        }
    }
    RV_vector_2 mean = {0, 0};
    for (int k = 0; k < manifold.pointCount; k++) {
        mean.x += world.points[k].x / manifold.pointCount;
        mean.y += world.points[k].y / manifold.pointCount;
    }
    double shift = model.clipped ? kSkins / model.cos_between : 0.0;
    return {verdict::compared, distance_2(mean, ours.contact_point), kRounding + shift};
}

// Worst seen with this seed: 1.4e-6 where no side plane cut the incident
// edge, and 0.0145 against an allowance of at least 0.02 where one did.
TEST(Crosscheck, ContactPointAgreesWithBox2D) {
    std::mt19937 rng(99);
    const int draws = 20000;
    int overlapping = 0, compared = 0, other_face = 0, by_skin = 0;
    for (int n = 0; n < draws; n++) {
        polygon pa = random_polygon(&rng);
        polygon pb = random_polygon(&rng);
        body a, b;
        place_pair(&a, pa, &b, pb);
        projected_points_data ours = project_points(&a.shape, &b.shape);
        if (!(ours.penetration > kMargin)) {
            continue;  // apart, or too close to touching for the skins
        }
        overlapping++;
        SCOPED_TRACE(testing::Message() << "pair " << n);
        contact_comparison c = compare_with_box2d(pa, pb, &a.shape, ours, contact_of(&a.shape, &b.shape, ours));
        ASSERT_NE(c.outcome, verdict::no_box2d_points) << "Box2D finds no contact where both chose the same face";
        other_face += c.outcome == verdict::other_face;
        by_skin += c.outcome == verdict::decided_by_skin;
        if (c.outcome == verdict::compared) {
            compared++;
            ASSERT_LE(c.distance, c.tolerance);
        }
    }
    // Box2D prefers its deepest vertex, the query its smallest extent overlap
    // along a facing normal: about one pair in five takes another face.
    EXPECT_GT(compared, overlapping * 7 / 10)
        << other_face << " on another face, " << by_skin << " decided by the skin";
    EXPECT_GT(compared, 3000);
}

// Chosen poses, each well clear of the skins' band, through the same
// comparison: every one must take the same face as Box2D.
std::vector<RV_vector_2> box_points(double half_width, double half_height) {
    return {
        {-half_width, -half_height}, {-half_width, half_height}, {half_width, half_height}, {half_width, -half_height}};
}

struct pose_case {
    const char* name;
    polygon a, b;
};

TEST(Crosscheck, ContactPointPosesMatchBox2D) {
    const std::vector<RV_vector_2> diamond = {{-2, 0}, {0, 2}, {2, 0}, {0, -2}};
    const std::vector<RV_vector_2> hexagon = {{-1, 1.7320508075688772}, {1, 1.7320508075688772},   {2, 0},
                                              {1, -1.7320508075688772}, {-1, -1.7320508075688772}, {-2, 0}};
    const std::vector<RV_vector_2> wedge = {{0, -1}, {-1, 1}, {1, 1}};  // a corner pointing down
    const pose_case cases[] = {
        {"faces, whole", {box_points(2, 2), {0, 0}, 0}, {box_points(2, 2), {3, 0}, 0}},
        {"faces, offset", {box_points(2, 2), {0, 0}, 0}, {box_points(2, 2), {2, 3.2}, 0}},
        {"a wide face over a narrow one", {box_points(2, 2), {0, 0}, 0}, {box_points(4, 1), {0, 2.5}, 0}},
        {"corner into a face", {box_points(2, 2), {0, 0}, 0}, {diamond, {3, 0}, 0}},
        {"corner into a face, reference on the second shape", {diamond, {3, 0}, 0}, {box_points(2, 2), {0, 0}, 0}},
        {"tilted box on a face", {box_points(3, 2), {0, 0}, 0}, {box_points(1.5, 0.5), {0.3, 2.3}, 0.2}},
        {"square corner down", {box_points(3, 2), {0, 0}, 0}, {box_points(1, 1), {0.4, 2.9}, kPi / 4}},
        {"wedge into a hexagon", {hexagon, {0, 0}, 0.1}, {wedge, {0.3, 2.5}, 0}},
    };
    for (const pose_case& c : cases) {
        SCOPED_TRACE(c.name);
        body a, b;
        place_pair(&a, c.a, &b, c.b);
        projected_points_data ours = project_points(&a.shape, &b.shape);
        ASSERT_GT(ours.penetration, kMargin);
        contact_comparison cmp = compare_with_box2d(c.a, c.b, &a.shape, ours, contact_of(&a.shape, &b.shape, ours));
        ASSERT_EQ(cmp.outcome, verdict::compared);
        EXPECT_LE(cmp.distance, cmp.tolerance)
            << "ours (" << ours.contact_point.x << ", " << ours.contact_point.y << ")";
    }
}

}  // namespace
