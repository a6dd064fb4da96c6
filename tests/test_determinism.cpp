// Whole runs at a fixed step, each reduced to one hash of everything a caller
// can observe: every double of every shape, the flags, the query's records,
// the frame buffer after each tick and the presented picture. The constants
// were recorded from a build whose results were checked by hand; a changed
// double, a moved pixel, or two writes to one pixel in the other order all
// change them. Faster code must keep them. The shapes and lines are built
// with the library's own sine and cosine, so no C library's enters a hash.

#define RV_MATH_SINCOS  // rv_sincos, without the vector bodies
#include "RV_functions.h"
#include "RV_math.h"
#include "demo_scene.h"
#include "fixtures.h"
#include "splitmix.h"
#include "value_hash.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using run_hash = value_hash;

void mix_shape(run_hash* h, const RV_shape* s) {
    h->mix(s->position);
    h->mix(s->velocity);
    h->mix(s->angle);
    h->mix(s->angular_veclocity);
    h->mix(s->scale);
    h->mix(uint64_t{s->flags});
    h->mix(uint64_t{s->point_count});
    for (int j = 0; j < s->point_count; j++) {
        h->mix(s->transformed_points[j]);
    }
}

void mix_frame_buffer(run_hash* h) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    std::size_t count = static_cast<std::size_t>(sdl.width) * sdl.height;
    for (std::size_t p = 0; p + 1 < count; p += 2) {
        h->mix(sdl.frame_buffer[p] | static_cast<uint64_t>(sdl.frame_buffer[p + 1]) << 32);
    }
}

// The picture that RV_render_debug presented, read back from the window.
void mix_presented(run_hash* h) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(sdl.width) * sdl.height);
    ASSERT_EQ(SDL_RenderReadPixels(sdl.renderer, nullptr, SDL_PIXELFORMAT_BGRA8888, pixels.data(), sdl.width * 4), 0)
        << SDL_GetError();
    for (uint32_t p : pixels) {
        h->mix(uint64_t{p});
    }
}

void mix_record(run_hash* h, const projected_points_data& d, RV_shape* const* shapes, int count) {
    if (d.penetration == 0.0) {
        // Touching shapes: fmin and fmax of two zeros may return either, so
        // the zero's sign changes with the optimisation level. The other
        // fields carry no meaning then.
        h->mix(uint64_t{0});
        return;
    }
    h->mix(d.penetration);
    h->mix(d.contact_point);
    h->mix(uint64_t{static_cast<uint32_t>(d.reference_line_index)});
    h->mix(uint64_t{static_cast<uint32_t>(d.incident_line_index)});
    for (int k = 0; k < count; k++) {
        if (shapes[k] == d.reference_shape) h->mix(static_cast<uint64_t>(100 + k));
        if (shapes[k] == d.incident_shape) h->mix(static_cast<uint64_t>(200 + k));
    }
}

// Every ordered pair through the query, records and markers both.
void mix_all_queries(run_hash* h, RV_shape* const* shapes, int count) {
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < count; j++) {
            mix_record(h, project_points(shapes[i], shapes[j]), shapes, count);
        }
    }
    mix_frame_buffer(h);
}

// A convex polygon: count points on an ellipse, clockwise.
RV_shape* random_polygon(rng* r) {
    int count = 3 + static_cast<int>(next(r) % 10);
    RV_shape* s = shape_with(count);
    std::vector<double> angles(count);
    for (double& a : angles) a = uniform(r, 0, 6.283185307179586);
    std::sort(angles.begin(), angles.end(), [](double a, double b) { return a > b; });
    double rx = uniform(r, 5, 60), ry = uniform(r, 5, 60);
    for (int j = 0; j < count; j++) {
        double sine, cosine;
        rv_sincos(angles[j], &sine, &cosine);
        s->points[j] = {rx * cosine, ry * sine};
    }
    s->scale = {uniform(r, 0.5, 2), uniform(r, 0.5, 2)};
    s->position = {uniform(r, -200, 200), uniform(r, -150, 250)};
    s->velocity = {uniform(r, -60, 60), uniform(r, -60, 60)};
    s->angle = uniform(r, -4, 4);
    s->angular_veclocity = uniform(r, -6, 6);
    if (next(r) % 6 == 0) s->flags = RV_SHAPE_IS_STATIC;
    return s;
}

class Determinism : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(RV_init(), RV_INIT_OK) << SDL_GetError();
    }
    void SetUp() override {
        RV_render_debug(&empty_);  // start from a cleared frame buffer
    }
    RV_scene empty_ = {nullptr, 0, {0, -300}};
};

TEST_F(Determinism, DemoSceneOverThreeThousandTicks) {
    RV_scene* scene = demo_scene_new();
    ASSERT_NE(scene, nullptr);
    RV_shape* const shapes[2] = {scene->shapes[0], scene->shapes[1]};

    run_hash h;
    for (int tick = 0; tick < 3000; tick++) {
        RV_tick(scene, 0.001);
        for (RV_shape* s : shapes) mix_shape(&h, s);
        mix_frame_buffer(&h);
        RV_render_debug(scene);
        if (tick % 100 == 0) mix_presented(&h);
    }
    EXPECT_EQ(h.value, 0xed1675d8ab316752ull);
}

TEST_F(Determinism, RandomConvexPolygons) {
    rng r = {2024};
    const int count = 30;
    RV_shape* shapes[count];
    for (RV_shape*& s : shapes) s = random_polygon(&r);
    RV_scene* scene = RV_new_scene();
    scene->shapes = shapes;
    scene->shape_count = count;
    scene->gravity = {0, -40};

    run_hash h;
    for (int tick = 0; tick < 400; tick++) {
        RV_tick(scene, 0.01);
        for (RV_shape* s : shapes) mix_shape(&h, s);
        mix_frame_buffer(&h);
        if (tick % 20 == 0) mix_all_queries(&h, shapes, count);
        RV_render_debug(scene);
        if (tick % 50 == 0) mix_presented(&h);
    }
    EXPECT_EQ(h.value, 0x119156254d7a2143ull);
}

// Shapes outside the invariants and coordinates at the ends of the double
// range: they must still give the same doubles and pixels, NaN included.
TEST_F(Determinism, DegenerateHugeAndNaNShapes) {
    std::vector<RV_shape*> shapes;
    auto add = [&](int count, std::vector<RV_vector_2> points, RV_vector_2 scale, RV_vector_2 position) {
        RV_shape* s = shape_with(count);
        for (int j = 0; j < count; j++) s->points[j] = points[j % points.size()];
        s->scale = scale;
        s->position = position;
        s->velocity = {3, 7};
        s->angular_veclocity = 0.5;
        shapes.push_back(s);
        return s;
    };
    const std::vector<RV_vector_2> square = unit_square();
    add(4, square, {50, 50}, {0, 0});
    add(4, square, {50, 50}, {75, 0});
    add(4, square, {30, 30}, {0, 0});                        // same position as the first
    add(4, square, {50, 50}, {100, 0});                      // touching
    add(0, square, {1, 1}, {0, 0});                          // no points
    add(1, square, {10, 10}, {5, 5});                        // one point
    add(2, square, {40, 40}, {-20, 10});                     // a segment
    add(4, {{-1, -1}, {-1, -1}, {1, 1}, {1, -1}}, {40, 40}, {10, -10});  // a zero-length edge
    add(4, {{0, 0}}, {10, 10}, {20, 20});                    // one point four times
    add(4, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {45, 35}, {-30, 20});   // counter-clockwise
    add(3, {{-1, 0}, {0, 0}, {1, 0}}, {60, 60}, {0, 30});    // collinear
    add(4, square, {1e9, 1e9}, {1e9, -1e9});                 // huge
    add(4, square, {1e160, 1e160}, {0, 0});                  // squares overflow
    add(4, square, {1e-160, 1e-160}, {0, 0});                // squares underflow
    add(4, square, {1e-320, 1e-320}, {1e-320, 0});           // subnormal
    add(4, square, {50, 50}, {NAN, 0});                      // NaN position
    add(4, square, {50, 50}, {INFINITY, 0});                 // infinite position
    add(4, {{NAN, 1}, {-1, 1}, {1, 1}, {1, -1}}, {50, 50}, {-40, -40});  // one NaN point
    add(4, square, {INFINITY, 50}, {0, 60});                 // infinite scale
    add(4, square, {-50, 50}, {20, -20});                    // mirrored by a negative scale
    RV_shape* self = add(4, square, {70, 20}, {-60, 60});
    shapes.push_back(self);  // a shape against itself
    shapes[2]->flags = RV_SHAPE_IS_STATIC;

    RV_scene* scene = RV_new_scene();
    scene->shapes = shapes.data();
    scene->shape_count = static_cast<uint16_t>(shapes.size());
    run_hash h;
    const double steps[] = {0, 0.016, -0.03, 0.5, 1e-300, 0.016, 0.25};
    for (double dt : steps) {
        RV_tick(scene, dt);
        for (RV_shape* s : shapes) mix_shape(&h, s);
        mix_frame_buffer(&h);
        mix_all_queries(&h, shapes.data(), static_cast<int>(shapes.size()));
        RV_render_debug(scene);
        mix_presented(&h);
    }
    EXPECT_EQ(h.value, 0x1ad80c5e53dff7a5ull);
}

// Lines in every direction, most reaching far outside the picture, some
// as long as the sample count allows, drawn over each other in turn.
TEST_F(Determinism, RandomLinesNearAndFar) {
    rng r = {77};
    run_hash h;
    const double reach[] = {3, 40, 400, 4000, 1e5, 1e7};
    for (int line = 0; line < 3000; line++) {
        RV_vector_2 a = {uniform(&r, -400, 400), uniform(&r, -400, 400)};
        double far = reach[next(&r) % 6];
        RV_vector_2 b = {a.x + uniform(&r, -far, far), a.y + uniform(&r, -far, far)};
        if (next(&r) % 2) std::swap(a, b);
        draw_line(a, b, static_cast<uint32_t>(next(&r)));
        if (line % 16 == 15) mix_frame_buffer(&h);
    }
    // Up to 1e9 away on either side, through or past the picture.
    for (int line = 0; line < 6; line++) {
        RV_vector_2 middle = {uniform(&r, -300, 300), uniform(&r, -300, 300)};
        double angle = uniform(&r, 0, 6.283185307179586);
        double ahead = uniform(&r, 1e8, 7e8), behind = uniform(&r, 1e8, 7e8);
        RV_vector_2 dir;
        rv_sincos(angle, &dir.y, &dir.x);
        draw_line(v2_ew_add(middle, v2_mul(dir, -behind)), v2_ew_add(middle, v2_mul(dir, ahead)),
                  static_cast<uint32_t>(next(&r)));
        mix_frame_buffer(&h);
    }
    // Axis-parallel, non-finite and over-long lines.
    const RV_vector_2 ends[][2] = {
        {{-1e9, 10.5}, {1e9, 10.5}},       {{-249.5, -1e9}, {-249.5, 1e9}}, {{1e9, -250}, {-1e9, -250}},
        {{250, 1e9}, {250, -1e9}},         {{-1e9, 249.999}, {1e9, 249.999}}, {{NAN, 0}, {10, 0}},
        {{0, 0}, {INFINITY, 0}},           {{-1.2e9, 0}, {1.2e9, 1}},       {{1e300, 0}, {-1e300, 0}},
        {{-1073741823.5, 3}, {1073741823.5, 3}}, {{0, -5e8}, {1e-9, 5e8}},  {{-1e-300, -1e9}, {0, 1e9}},
    };
    for (const auto& e : ends) {
        draw_line(e[0], e[1], static_cast<uint32_t>(next(&r)));
        mix_frame_buffer(&h);
    }
    EXPECT_EQ(h.value, 0xe3dc3f73c0da9ce2ull);
}

}  // namespace
