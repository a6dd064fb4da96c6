// The collision query and the collision pass: results, flags and every marker
// pixel. Pictures are checked whole against the marker lines written out
// here, painted by the written line sampler (reference.h), so a wrong colour,
// a missing or extra line, a shifted pixel or a wrong drawing order all show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "RV_functions.h"
#include "alloc_hooks.h"
#include "exact.h"
#include "fixtures.h"
#include "reference.h"

namespace {

constexpr uint32_t kReferenceNormal = 0x22ffffff;
constexpr uint32_t kIncidentNormal = 0xff22ffff;
constexpr uint32_t kPenetration = 0xff5555ff;
constexpr uint32_t kIncidentEdge = 0xffffffff;

struct line {
    RV_vector_2 a;
    RV_vector_2 b;
    uint32_t color;
};

// Frame buffer indices that a line sets, by the written sampler.
std::vector<int> line_pixels(RV_vector_2 a, RV_vector_2 b) {
    reference::frame picture = reference::blank_frame(kSize, kSize, 0);
    reference::draw_line(&picture, a, b, 1);
    std::vector<int> pixels;
    for (int i = 0; i < kSize * kSize; i++) {
        if (picture.pixels[i] != 0) pixels.push_back(i);
    }
    return pixels;
}

// The lines in order over the background, by the written sampler.
std::vector<uint32_t> paint(const std::vector<line>& lines) {
    reference::frame picture = reference::blank_frame(kSize, kSize);
    for (const line& l : lines) reference::draw_line(&picture, l.a, l.b, l.color);
    return picture.pixels;
}

// A shape whose arrays the test owns. World points are local + position,
// which a tick at angle 0 and scale (1, 1) reproduces exactly for these
// coordinates, so the same body serves the query and the pass.
struct body {
    std::vector<RV_vector_2> local;
    std::vector<RV_vector_2> world;
    RV_shape shape;
};

// A polygon's local points; a plain record, so tables of them stay cheap.
struct outline {
    RV_vector_2 points[8];
    int count;
};

outline outline_of(std::initializer_list<RV_vector_2> points) {
    outline o = {};
    for (RV_vector_2 p : points) {
        o.points[o.count++] = p;
    }
    return o;
}

void place(body* b, const outline& local, RV_vector_2 position) {
    b->local.assign(local.points, local.points + local.count);
    b->world.clear();
    for (RV_vector_2 p : b->local) {
        b->world.push_back({p.x + position.x, p.y + position.y});
    }
    b->shape = {};
    b->shape.points = b->local.data();
    b->shape.transformed_points = b->world.data();
    b->shape.point_count = static_cast<uint16_t>(local.count);
    b->shape.scale = {1, 1};
    b->shape.position = position;
    b->shape.flags = RV_SHAPE_IS_STATIC;
}

// Clockwise when y points up, like the default square.
outline box(double half_width, double half_height) {
    return outline_of({{-half_width, -half_height},
                       {-half_width, half_height},
                       {half_width, half_height},
                       {half_width, -half_height}});
}

// An outline turned by angle radians about its origin.
outline turned(outline o, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < o.count; k++) {
        RV_vector_2 p = o.points[k];
        o.points[k] = {c * p.x - s * p.y, s * p.x + c * p.y};
    }
    return o;
}

// Points the library's frame buffer at a picture of our own.
class Collision : public ::testing::Test {
   protected:
    void SetUp() override { reset(); }
    void TearDown() override { RV_get_context()->sdl = {}; }

    // A fresh background picture; each case of a table starts from one.
    void reset() {
        frame.assign(kSize * kSize, kBackground);
        lend_frame_buffer(frame.data());
    }

    uint32_t pixel(int column, int row) const { return frame[row * kSize + column]; }

    void expect_picture(const std::vector<uint32_t>& want) const {
        int wrong = 0;
        for (int i = 0; i < kSize * kSize; i++) {
            if (frame[i] != want[i] && ++wrong <= 8) {
                ADD_FAILURE() << "pixel column " << i % kSize << " row " << i / kSize << ": got 0x" << std::hex
                              << frame[i] << ", want 0x" << want[i];
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ";
    }

    std::vector<uint32_t> frame;
};

// The query's markers for 100 x 100 squares at (0, 0) and (75, 0), first
// argument first: its right edge's normal, then the other square's four.
const std::vector<line> kOverlapMarkers = {
    {{50, 0}, {90, 0}, kReferenceNormal},    {{25, 0}, {-15, 0}, kIncidentNormal},
    {{75, 50}, {75, 90}, kIncidentNormal},   {{125, 0}, {165, 0}, kIncidentNormal},
    {{75, -50}, {75, -90}, kIncidentNormal},
};

// ---- Collision query ----

enum which { A, B };

struct placed {
    outline local;
    RV_vector_2 position;
};

struct query_result {
    double penetration;
    which reference;  // the incident shape is the other one
    int reference_index;
    int incident_index;
    RV_vector_2 contact_point;
};

struct query_case {
    const char* name;
    placed a, b;
    query_result want;
    std::vector<line> lines;
};

TEST_F(Collision, QueryChoosesEdgesAndDrawsTheirNormals) {
    // A diamond's two left edges face the reference normal (1, 0) equally.
    const outline diamond = outline_of({{-50, 0}, {0, 50}, {50, 0}, {0, -50}});
    const double k = 40.0 * (50.0 * (1.0 / std::sqrt(5000.0)));  // 40 units along a diagonal normal
    const query_case cases[] = {
        // Face against face: the middle of the overlap, midway between the faces.
        {"overlapping squares",
         {box(50, 50), {0, 0}},
         {box(50, 50), {75, 0}},
         {25.0, A, 2, 0, {37.5, 0}},
         kOverlapMarkers},
        // On a tie the first argument supplies the reference edge.
        {"exchanged arguments",
         {box(50, 50), {75, 0}},
         {box(50, 50), {0, 0}},
         {25.0, A, 0, 2, {37.5, 0}},
         {{{25, 0}, {-15, 0}, kReferenceNormal},
          {{-50, 0}, {-90, 0}, kIncidentNormal},
          {{0, 50}, {0, 90}, kIncidentNormal},
          {{50, 0}, {90, 0}, kIncidentNormal},
          {{0, -50}, {0, -90}, kIncidentNormal}}},
        // Corner against a face: the corner (25, 0), halfway back to x = 50.
        {"incident tie: lower index",
         {box(50, 50), {0, 0}},
         {diamond, {75, 0}},
         {25.0, A, 2, 0, {37.5, 0}},
         {{{50, 0}, {90, 0}, kReferenceNormal},
          {{50, 25}, {50 - k, 25 + k}, kIncidentNormal},
          {{100, 25}, {100 + k, 25 + k}, kIncidentNormal},
          {{100, -25}, {100 + k, -25 - k}, kIncidentNormal},
          {{50, -25}, {50 - k, -25 - k}, kIncidentNormal}}},
        // The diamond's own facing edges overlap by about 53: the second
        // argument's strictly smaller overlap wins.
        {"reference from the second shape",
         {diamond, {75, 0}},
         {box(50, 50), {0, 0}},
         {25.0, B, 2, 0, {37.5, 0}},
         {{{50, 0}, {90, 0}, kReferenceNormal},
          {{50, 25}, {50 - k, 25 + k}, kIncidentNormal},
          {{100, 25}, {100 + k, 25 + k}, kIncidentNormal},
          {{100, -25}, {100 + k, -25 - k}, kIncidentNormal},
          {{50, -25}, {50 - k, -25 - k}, kIncidentNormal}}},
        // Overlap 0.0 along the facing edge: no contact, yet the normals show.
        {"touching",
         {box(50, 50), {0, 0}},
         {box(50, 50), {100, 0}},
         {0.0, A, 0, 0, {}},
         {{{50, 0}, {90, 0}, kReferenceNormal},
          {{50, 0}, {10, 0}, kIncidentNormal},
          {{100, 50}, {100, 90}, kIncidentNormal},
          {{150, 0}, {190, 0}, kIncidentNormal},
          {{100, -50}, {100, -90}, kIncidentNormal}}},
        // The same squares listed from other corners: the facing edge's zero
        // extremes now come from points whose projections are -0 and +0 in
        // index order, so the overlap is -0.
        {"touching, negative zero",
         {outline_of({{50, -50}, {-50, -50}, {-50, 50}, {50, 50}}), {0, 0}},
         {outline_of({{-50, 50}, {50, 50}, {50, -50}, {-50, -50}}), {100, 0}},
         {-0.0, A, 0, 0, {}},
         {{{50, 0}, {90, 0}, kReferenceNormal},
          {{100, 50}, {100, 90}, kIncidentNormal},
          {{150, 0}, {190, 0}, kIncidentNormal},
          {{100, -50}, {100, -90}, kIncidentNormal},
          {{50, 0}, {10, 0}, kIncidentNormal}}},
        // Same position: no edge faces the other shape, so the strictly
        // smallest overlap wins without that test (100 across, 50 up and down);
        // the point lies midway between the top face and the bottom one.
        {"same position",
         {box(50, 50), {0, 0}},
         {box(50, 25), {0, 0}},
         {50.0, A, 1, 3, {0, 12.5}},
         {{{0, 50}, {0, 90}, kReferenceNormal},
          {{-50, 0}, {-90, 0}, kIncidentNormal},
          {{0, 25}, {0, 65}, kIncidentNormal},
          {{50, 0}, {90, 0}, kIncidentNormal},
          {{0, -25}, {0, -65}, kIncidentNormal}}},
        {"same position exchanged",
         {box(50, 25), {0, 0}},
         {box(50, 50), {0, 0}},
         {50.0, A, 1, 3, {0, -12.5}},
         {{{0, 25}, {0, 65}, kReferenceNormal},
          {{-50, 0}, {-90, 0}, kIncidentNormal},
          {{0, 50}, {0, 90}, kIncidentNormal},
          {{50, 0}, {90, 0}, kIncidentNormal},
          {{0, -50}, {0, -90}, kIncidentNormal}}},
    };
    for (const query_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        body a, b;
        place(&a, c.a.local, c.a.position);
        place(&b, c.b.local, c.b.position);
        projected_points_data data = project_points(&a.shape, &b.shape);
        EXPECT_EQ(data.penetration, c.want.penetration);
        EXPECT_EQ(std::signbit(data.penetration), std::signbit(c.want.penetration));
        if (c.want.penetration != 0.0) {
            EXPECT_EQ(data.reference_shape, c.want.reference == A ? &a.shape : &b.shape);
            EXPECT_EQ(data.incident_shape, c.want.reference == A ? &b.shape : &a.shape);
            EXPECT_EQ(data.reference_line_index, c.want.reference_index);
            EXPECT_EQ(data.incident_line_index, c.want.incident_index);
            EXPECT_TRUE(same_vector(data.contact_point, c.want.contact_point));
        }
        expect_picture(paint(c.lines));
    }
}

TEST_F(Collision, QueryMarkersLandOnTheExpectedPixels) {
    body a, b;
    place(&a, box(50, 50), {0, 0});
    place(&b, box(50, 50), {75, 0});
    project_points(&a.shape, &b.shape);
    // The reference normal from (50, 0) to (90, 0): row 250, columns 300..339.
    for (int column = 300; column < 340; column++) {
        EXPECT_EQ(pixel(column, 250), kReferenceNormal) << "column " << column;
    }
    EXPECT_EQ(pixel(340, 250), kBackground);
    EXPECT_EQ(pixel(299, 250), kBackground);
    // The incident normals from (25, 0) leftwards and from (75, 50) upwards.
    EXPECT_EQ(pixel(275, 250), kIncidentNormal);
    EXPECT_EQ(pixel(236, 250), kIncidentNormal);
    EXPECT_EQ(pixel(235, 250), kBackground);
    EXPECT_EQ(pixel(325, 200), kIncidentNormal);
    EXPECT_EQ(pixel(325, 161), kIncidentNormal);
    EXPECT_EQ(pixel(325, 160), kBackground);
}

TEST_F(Collision, ShapeAgainstItselfStillOverlaps) {
    body a;
    place(&a, box(50, 50), {0, 0});
    projected_points_data data = project_points(&a.shape, &a.shape);
    EXPECT_EQ(data.penetration, 100.0);
    EXPECT_EQ(data.reference_shape, &a.shape);
    EXPECT_EQ(data.incident_shape, &a.shape);
    EXPECT_EQ(data.reference_line_index, 0);
    EXPECT_EQ(data.incident_line_index, 2);
    EXPECT_TRUE(same_vector(data.contact_point, {0, 0}));  // midway between the left and right faces
    expect_picture(paint({{{-50, 0}, {-90, 0}, kReferenceNormal},
                          {{-50, 0}, {-90, 0}, kIncidentNormal},
                          {{0, 50}, {0, 90}, kIncidentNormal},
                          {{50, 0}, {90, 0}, kIncidentNormal},
                          {{0, -50}, {0, -90}, kIncidentNormal}}));
}

// The incident edge clipped to the reference edge's side planes; worked
// by hand, every value on the way exact.
struct contact_case {
    const char* name;
    placed a, b;
    RV_vector_2 contact_point;
};

TEST_F(Collision, ContactPointClipsTheIncidentEdgeToTheReferenceEdge) {
    const contact_case cases[] = {
        // Reference: the square's top face, y = 50 from x = -50 to 50. The
        // wide box's bottom face, y = 25, is cut at both side planes.
        {"cut at both ends", {box(50, 50), {0, 0}}, {box(100, 50), {0, 75}}, {0, 37.5}},
        // The other square's bottom face runs from x = 100 to 0 at y = 30
        // and is cut at x = 50 (parameter 0.5).
        {"cut at one end", {box(50, 50), {0, 0}}, {box(50, 50), {50, 80}}, {25, 40}},
        // The incident edge (75, -60) to (25, 0): cut below y = -50, where it
        // lies in front of the face x = 50; only its end, the corner (25, 0),
        // lies behind it.
        {"only the far end behind the face",
         {box(50, 50), {0, 0}},
         {outline_of({{-50, 0}, {0, 50}, {50, 0}, {0, -60}}), {75, 0}},
         {37.5, 0}},
        // The small square fits inside the big box's extents, so its right
        // face (25, 25) to (25, -25) is the reference; the incident edge is
        // the box's far side, wholly beyond the side plane at (25, -25):
        // that end of the reference face is the point.
        {"incident edge beyond a side plane", {box(25, 25), {0, 0}}, {turned(box(150, 100), 0.625), {50, -50}},
         {25, -25}},
    };
    for (const contact_case& c : cases) {
        SCOPED_TRACE(c.name);
        body a, b;
        place(&a, c.a.local, c.a.position);
        place(&b, c.b.local, c.b.position);
        projected_points_data data = project_points(&a.shape, &b.shape);
        ASSERT_GT(data.penetration, 0.0);
        EXPECT_TRUE(same_vector(data.contact_point, c.contact_point));
    }
}

// Pairs that must come out as no contact: the query returns 0.0 and draws
// nothing, and a tick over the same two shapes flags nothing, draws nothing
// and reads no field that the query left unset.
struct no_contact_case {
    const char* name;
    placed a, b;
};

TEST_F(Collision, NoContactDrawsNothingAndFlagsNothing) {
    // Separated only along the triangle's slanted edge: both axis ranges overlap.
    const outline triangle = outline_of({{-30, 0}, {30, 30}, {0, -30}});
    const outline square_with_repeat = outline_of({{-50, -50}, {-50, 50}, {-50, 50}, {50, 50}, {50, -50}});
    const double huge = 1e155;  // squared edge lengths overflow: every overlap is NaN
    const no_contact_case cases[] = {
        {"apart", {box(50, 50), {0, 0}}, {box(50, 50), {200, 0}}},
        {"apart along the second shape's edge", {box(50, 50), {0, 0}}, {triangle, {70, 70}}},
        {"apart along the first shape's edge", {triangle, {70, 70}}, {box(50, 50), {0, 0}}},
        {"first shape without points", {{}, {0, 0}}, {box(50, 50), {0, 0}}},
        {"second shape without points", {box(50, 50), {0, 0}}, {{}, {0, 0}}},
        {"neither shape has points", {{}, {0, 0}}, {{}, {0, 0}}},
        {"zero-length edge in the second shape", {box(50, 50), {0, 0}}, {square_with_repeat, {25, 0}}},
        {"zero-length edge in the first shape", {square_with_repeat, {25, 0}}, {box(50, 50), {0, 0}}},
        {"one point inside the first shape", {box(50, 50), {0, 0}}, {outline_of({{10, 10}}), {0, 0}}},
        {"one point inside the second shape", {outline_of({{10, 10}}), {0, 0}}, {box(50, 50), {0, 0}}},
        {"no finite overlap", {box(huge, huge), {0, 0}}, {box(huge, huge), {0, 0}}},
    };
    for (const no_contact_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        body a, b;
        place(&a, c.a.local, c.a.position);
        place(&b, c.b.local, c.b.position);
        EXPECT_EQ(project_points(&a.shape, &b.shape).penetration, 0.0);
        expect_picture(paint({}));

        std::vector<RV_shape*> shapes = {&b.shape, &a.shape};
        RV_scene scene = scene_of(&shapes);
        EXPECT_EQ(RV_tick(&scene, 0.0), 0);
        EXPECT_EQ(a.shape.flags, RV_SHAPE_IS_STATIC);
        EXPECT_EQ(b.shape.flags, RV_SHAPE_IS_STATIC);
        expect_picture(paint({}));
    }
}

// ---- Collision pass ----

TEST_F(Collision, PassFlagsTwoStaticShapesAndDrawsContactMarkers) {
    body s0, s1;
    place(&s0, box(50, 50), {75, 0});
    place(&s1, box(50, 50), {0, 0});
    std::vector<RV_shape*> shapes = {&s0.shape, &s1.shape};
    RV_scene scene = scene_of(&shapes);
    EXPECT_EQ(RV_tick(&scene, 0.0), 0);

    EXPECT_EQ(s0.shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);
    EXPECT_EQ(s1.shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);
    std::vector<line> lines = kOverlapMarkers;
    lines.push_back({{50, 0}, {25, 0}, kPenetration});
    lines.push_back({{25, -50}, {25, 50}, kIncidentEdge});
    expect_picture(paint(lines));
    // Later lines win: the penetration line over the reference normal's first
    // pixel, the incident edge over the first incident normal's.
    EXPECT_EQ(pixel(300, 250), kPenetration);
    EXPECT_EQ(pixel(276, 250), kPenetration);
    EXPECT_EQ(pixel(275, 250), kIncidentEdge);
    EXPECT_EQ(pixel(275, 300), kIncidentEdge);
    EXPECT_EQ(pixel(275, 201), kIncidentEdge);
    EXPECT_EQ(pixel(275, 200), kBackground);
}

TEST_F(Collision, PassDrawsTheIncidentEdgeOverThePenetrationLine) {
    // The incident edge, (35, -40) to (25, 10), crosses the penetration line
    // from (50, 0) to (25, 0) of the square's right edge.
    body s0, s1;
    place(&s0, outline_of({{-40, -40}, {-50, 10}, {50, 50}, {50, -40}}), {75, 0});
    place(&s1, box(50, 50), {0, 0});
    std::vector<RV_shape*> shapes = {&s0.shape, &s1.shape};
    RV_scene scene = scene_of(&shapes);
    RV_tick(&scene, 0.0);
    ASSERT_EQ(s0.shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);

    std::vector<int> penetration = line_pixels({50, 0}, {25, 0});
    std::vector<int> incident = line_pixels({35, -40}, {25, 10});
    int shared = 0;
    for (int p : penetration) {
        bool on_edge = std::find(incident.begin(), incident.end(), p) != incident.end();
        shared += on_edge;
        EXPECT_EQ(frame[p], on_edge ? kIncidentEdge : kPenetration) << "pixel " << p;
    }
    ASSERT_GT(shared, 0) << "the fixture no longer crosses the lines";
    for (int p : incident) {
        EXPECT_EQ(frame[p], kIncidentEdge) << "pixel " << p;
    }
}

TEST_F(Collision, PassLeavesTouchingShapesUnflagged) {
    body s0, s1;
    place(&s0, box(50, 50), {100, 0});
    place(&s1, box(50, 50), {0, 0});
    std::vector<RV_shape*> shapes = {&s0.shape, &s1.shape};
    RV_scene scene = scene_of(&shapes);
    RV_tick(&scene, 0.0);
    EXPECT_EQ(s0.shape.flags, RV_SHAPE_IS_STATIC);
    EXPECT_EQ(s1.shape.flags, RV_SHAPE_IS_STATIC);
    // Only the query's own markers.
    expect_picture(paint({{{50, 0}, {90, 0}, kReferenceNormal},
                          {{50, 0}, {10, 0}, kIncidentNormal},
                          {{100, 50}, {100, 90}, kIncidentNormal},
                          {{150, 0}, {190, 0}, kIncidentNormal},
                          {{100, -50}, {100, -90}, kIncidentNormal}}));
}

TEST_F(Collision, PassMarksAnOverlapWithoutFacingEdge) {
    body square, flat;
    place(&flat, box(50, 25), {0, 0});
    place(&square, box(50, 50), {0, 0});
    std::vector<RV_shape*> shapes = {&flat.shape, &square.shape};  // query(square, flat)
    RV_scene scene = scene_of(&shapes);
    RV_tick(&scene, 0.0);
    EXPECT_EQ(square.shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);
    EXPECT_EQ(flat.shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);
    // Reference: the square's top edge; 50 units into the square from its
    // midpoint; incident: the flat box's bottom edge.
    expect_picture(paint({{{0, 50}, {0, 90}, kReferenceNormal},
                          {{-50, 0}, {-90, 0}, kIncidentNormal},
                          {{0, 25}, {0, 65}, kIncidentNormal},
                          {{50, 0}, {90, 0}, kIncidentNormal},
                          {{0, -25}, {0, -65}, kIncidentNormal},
                          {{0, 50}, {0, 0}, kPenetration},
                          {{50, -25}, {-50, -25}, kIncidentEdge}}));
}

TEST_F(Collision, PassRunsPairsInOrderWithTheLaterSlotFirst) {
    // Every pair overlaps. Slot 2, a wide box above the other two, meets both
    // with its bottom edge as reference, so pairs (2, 0) and (2, 1) draw the
    // same reference normal down through the normal that pair (2, 0) draws
    // from slot 0: the order of those two pairs decides that pixel.
    body s0, s1, s2;
    place(&s0, box(50, 50), {75, 0});
    place(&s1, box(50, 50), {0, 0});
    place(&s2, box(100, 50), {25, 75});
    std::vector<RV_shape*> shapes = {&s0.shape, &s1.shape, &s2.shape};
    RV_scene scene = scene_of(&shapes);
    RV_tick(&scene, 0.0);

    for (const body* b : {&s0, &s1, &s2}) {
        EXPECT_EQ(b->shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);
    }
    std::vector<line> lines = kOverlapMarkers;  // pair (1, 0)
    lines.push_back({{50, 0}, {25, 0}, kPenetration});
    lines.push_back({{25, -50}, {25, 50}, kIncidentEdge});
    // Pair (2, 0): slot 2's bottom edge against slot 0's top edge.
    lines.push_back({{25, 25}, {25, -15}, kReferenceNormal});
    for (size_t i = 1; i < kOverlapMarkers.size(); i++) {
        lines.push_back(kOverlapMarkers[i]);
    }
    lines.push_back({{25, 25}, {25, 50}, kPenetration});
    lines.push_back({{25, 50}, {125, 50}, kIncidentEdge});
    // Pair (2, 1): slot 2's bottom edge against slot 1's top edge.
    lines.push_back({{25, 25}, {25, -15}, kReferenceNormal});
    lines.push_back({{-50, 0}, {-90, 0}, kIncidentNormal});
    lines.push_back({{0, 50}, {0, 90}, kIncidentNormal});
    lines.push_back({{50, 0}, {90, 0}, kIncidentNormal});
    lines.push_back({{0, -50}, {0, -90}, kIncidentNormal});
    lines.push_back({{25, 25}, {25, 50}, kPenetration});
    lines.push_back({{-50, 50}, {50, 50}, kIncidentEdge});
    expect_picture(paint(lines));
    EXPECT_EQ(pixel(275, 250), kReferenceNormal);  // pair (2, 1) last, over pair (2, 0)'s normal
}

struct flag_case {
    const char* name;
    RV_vector_2 positions[3];
    bool flagged[3];
};

TEST_F(Collision, PassTestsEveryPairOnce) {
    const flag_case cases[] = {
        {"only 1 and 0 overlap", {{0, 0}, {75, 0}, {300, 0}}, {true, true, false}},
        {"only 2 and 0 overlap", {{0, 0}, {300, 0}, {75, 0}}, {true, false, true}},
        {"only 2 and 1 overlap", {{300, 0}, {0, 0}, {75, 0}}, {false, true, true}},
        {"none overlap", {{0, 0}, {150, 0}, {300, 0}}, {false, false, false}},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.name);
        body bodies[3];
        std::vector<RV_shape*> shapes;
        for (int i = 0; i < 3; i++) {
            place(&bodies[i], box(50, 50), c.positions[i]);
            bodies[i].shape.flags = 0;  // moving shapes take part alike
            shapes.push_back(&bodies[i].shape);
        }
        RV_scene scene = scene_of(&shapes);
        RV_tick(&scene, 0.0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(bodies[i].shape.flags, c.flagged[i] ? RV_SHAPE_IS_COLLIDING : 0) << "slot " << i;
        }
    }
}

TEST_F(Collision, FlagLastsUntilTheNextTick) {
    body s0, s1;
    place(&s0, box(50, 50), {75, 0});
    place(&s1, box(50, 50), {0, 0});
    const uint16_t caller_bit = 0x100;
    s1.shape.flags = caller_bit;  // moving, with a bit of the caller's
    std::vector<RV_shape*> shapes = {&s0.shape, &s1.shape};
    RV_scene scene = scene_of(&shapes);
    scene.gravity = {0, 0};

    RV_tick(&scene, 0.0);
    EXPECT_EQ(s0.shape.flags, RV_SHAPE_IS_STATIC | RV_SHAPE_IS_COLLIDING);
    EXPECT_EQ(s1.shape.flags, caller_bit | RV_SHAPE_IS_COLLIDING);

    s1.shape.velocity = {-100, 0};  // one second later it is 25 units clear
    RV_tick(&scene, 1.0);
    EXPECT_EQ(s1.shape.position.x, -100.0);
    EXPECT_EQ(s0.shape.flags, RV_SHAPE_IS_STATIC);
    EXPECT_EQ(s1.shape.flags, caller_bit);
}

// ---- Memory ----

TEST_F(Collision, QueryAndTickAllocateNothing) {
    if (!alloc_hooks_available()) {
        GTEST_SKIP() << "the sanitizer owns the allocator";
    }
    // The probe must see an allocation, or the zero below proves nothing;
    // called through a volatile pointer, which no compiler drops.
    void* (*volatile allocate)(size_t) = std::malloc;
    alloc_probe_start();
    void* probe = allocate(16);
    ASSERT_EQ(alloc_probe_stop(), 1);
    std::free(probe);

    body s0, s1, s2;
    place(&s0, box(50, 50), {75, 0});
    place(&s1, box(50, 50), {0, 0});
    place(&s2, box(50, 25), {0, 0});
    s2.shape.flags = 0;
    std::vector<RV_shape*> shapes = {&s0.shape, &s1.shape, &s2.shape};
    // Small boxes in rows, enough for the pass to sort them into a grid.
    std::vector<body> crowd(400);
    for (size_t k = 0; k < crowd.size(); k++) {
        place(&crowd[k], box(4, 3), {-200 + 10.0 * (k % 40), 100 + 7.0 * (k / 40)});
        shapes.push_back(&crowd[k].shape);
    }
    RV_scene scene = scene_of(&shapes);
    RV_tick(&scene, 0.01);  // the library's scratch, kept from here on

    alloc_probe_start();
    projected_points_data data = project_points(&s1.shape, &s0.shape);
    RV_tick(&scene, 0.01);
    EXPECT_EQ(alloc_probe_stop(), 0);
    EXPECT_EQ(data.penetration, 25.0);
    EXPECT_EQ(s2.shape.flags, RV_SHAPE_IS_COLLIDING);
}

}  // namespace
