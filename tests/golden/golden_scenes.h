// The golden scenes: a few fixed scenes, each ticked many times and reduced
// to one hash of everything a caller can observe after every tick: every
// world point, the flags, the contact list and the frame buffer (drawing
// on). The hashes mix values, not bytes, so a big-endian machine gives the
// same ones, and no C library's maths enters a scene: shapes are built from
// integers, splitmix and the library's own sine and cosine. Shared by the
// golden-hash program, which cross-compiles with nothing but the library and
// SDL, and by the tests of ticks on several workers.
#ifndef RAVOLT_TESTS_GOLDEN_SCENES_H
#define RAVOLT_TESTS_GOLDEN_SCENES_H

#define RV_MATH_SINCOS  // rv_sincos, without the vector bodies
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RV_contacts.h"
#include "RV_functions.h"
#include "RV_math.h"
#include "RV_queries.h"
#include "demo_scene.h"
#include "fixtures.h"
#include "splitmix.h"
#include "value_hash.h"

namespace golden {

using run_hash = value_hash;

inline thread_local long contacts_seen = 0;  // over a run on this thread, printed beside its hash

// Everything a tick leaves: the shapes, the contact list, the frame buffer
// (when drawing is on).
inline void mix_tick(run_hash* h, RV_scene* scene) {
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* s = scene->shapes[i];
        h->mix(static_cast<uint64_t>(s->flags));
        for (int j = 0; j < s->point_count; j++) h->mix(s->transformed_points[j]);
    }
    int count = RV_get_contacts(scene, nullptr, 0);
    h->mix(static_cast<uint64_t>(static_cast<int64_t>(count)));
    contacts_seen += count;
    if (count > 0) {
        std::vector<RV_contact> contacts(static_cast<std::size_t>(count));
        RV_get_contacts(scene, contacts.data(), count);
        for (const RV_contact& c : contacts) {
            h->mix(static_cast<uint64_t>(c.slot_1) << 32 | static_cast<uint32_t>(c.slot_2));
            h->mix(c.data.penetration);
            h->mix(c.data.contact_point);
            h->mix(static_cast<uint64_t>(c.data.reference_line_index) << 32 |
                   static_cast<uint32_t>(c.data.incident_line_index));
            h->mix(static_cast<uint64_t>(c.data.reference_shape == scene->shapes[c.slot_1]));
        }
    }
    const RV_SDL& sdl = RV_get_context()->sdl;
    if (sdl.frame_buffer == nullptr) return;  // drawing off
    const std::size_t pixels = static_cast<std::size_t>(sdl.width) * sdl.height;
    for (std::size_t p = 0; p + 1 < pixels; p += 2) {
        h->mix(static_cast<uint64_t>(sdl.frame_buffer[p]) << 32 | sdl.frame_buffer[p + 1]);
    }
}

// The three queries' answers about every every-th shape's place: a box of
// half side box around it and a ray from place - reach to place + reach.
inline void mix_queries(run_hash* h, const RV_scene* scene, int every, double box, RV_vector_2 reach) {
    for (int k = 0; k < scene->shape_count; k += every) {
        RV_vector_2 at = scene->shapes[k]->position;
        int slots[64];
        int count = RV_query_point(scene, at, slots, 64);
        h->mix(static_cast<uint64_t>(count));
        for (int s = 0; s < std::min(count, 64); s++) h->mix(static_cast<uint64_t>(slots[s]));
        count = RV_query_box(scene, {at.x - box, at.y - box}, {at.x + box, at.y + box}, slots, 64);
        h->mix(static_cast<uint64_t>(count));
        for (int s = 0; s < std::min(count, 64); s++) h->mix(static_cast<uint64_t>(slots[s]));
        RV_ray_hit hits[8];
        count = RV_cast_ray(scene, {at.x - reach.x, at.y - reach.y}, {at.x + reach.x, at.y + reach.y}, hits, 8);
        h->mix(static_cast<uint64_t>(count));
        for (int s = 0; s < std::min(count, 8); s++) {
            h->mix(static_cast<uint64_t>(hits[s].slot) << 32 | static_cast<uint32_t>(hits[s].edge));
            h->mix(hits[s].fraction);
            h->mix(hits[s].point);
            h->mix(hits[s].normal);
        }
    }
}

// Ticks the scene, hashing after each tick; the frame is presented and
// cleared after each, as a program's loop would.
inline uint64_t run(RV_scene* scene, int ticks, double step) {
    run_hash h;
    contacts_seen = 0;
    for (int t = 0; t < ticks; t++) {
        RV_tick(scene, step);
        mix_tick(&h, scene);
        RV_render_debug(scene);
    }
    return h.value;
}

// A regular n-gon of circumradius 1, clockwise.
inline RV_shape* polygon(int n) {
    RV_shape* s = shape_with(n);
    for (int k = 0; k < n; k++) {
        double sine, cosine;
        rv_sincos(-6.283185307179586 * k / n, &sine, &cosine);
        s->points[k] = {cosine, sine};
    }
    return s;
}

inline RV_scene* scene_of(std::vector<RV_shape*> shapes) {
    RV_scene* scene = RV_new_scene();
    RV_shape** slots = new RV_shape*[shapes.size()];
    std::copy(shapes.begin(), shapes.end(), slots);
    scene->shapes = slots;
    scene->shape_count = static_cast<uint16_t>(shapes.size());
    return scene;
}

inline RV_scene* demo() { return demo_scene_new(); }

// Small spinning boxes in a square sized for about 1.5 overlaps each.
inline RV_scene* spinning_boxes() {
    rng r = {31};
    const int count = 60;
    const double side = 115;  // 60 boxes of mean half size 5: 1.5 contacts each
    std::vector<RV_shape*> shapes;
    for (int i = 0; i < count; i++) {
        RV_shape* s = RV_new_shape();
        s->scale = {uniform(&r, 2, 8), uniform(&r, 2, 8)};
        s->position = {uniform(&r, -side / 2, side / 2), uniform(&r, -side / 2, side / 2)};
        s->angle = uniform(&r, -3.2, 3.2);
        s->angular_veclocity = uniform(&r, -12, 12);
        s->velocity = {uniform(&r, -20, 20), uniform(&r, -20, 20)};
        shapes.push_back(s);
    }
    RV_scene* scene = scene_of(shapes);
    scene->gravity = {0, 0};
    return scene;
}

// Triangles to octagons stacked on a static floor, each sunk a little into
// the one below, turning slowly.
inline RV_scene* stack_of_polygons() {
    std::vector<RV_shape*> shapes;
    RV_shape* floor = RV_new_shape();
    floor->scale = {200, 10};
    floor->position = {0, -200};
    floor->flags = RV_SHAPE_IS_STATIC;
    shapes.push_back(floor);
    double y = -200 + 10;
    for (int n = 3; n <= 8; n++) {
        RV_shape* s = polygon(n);
        double radius = 20 + 2 * n;
        s->scale = {radius, radius};
        y += radius - 3;
        s->position = {7.0 * (n % 3) - 7, y};
        y += radius;
        s->angle = 0.1 * n;
        s->angular_veclocity = 0.25 * (n % 2 ? 1 : -1);
        shapes.push_back(s);
    }
    RV_scene* scene = scene_of(shapes);
    scene->gravity = {0, -20};
    return scene;
}

// Slivers: boxes a thousand times longer than wide, crossing and spinning,
// and a triangle with one nearly flat corner.
inline RV_scene* slivers() {
    std::vector<RV_shape*> shapes;
    for (int i = 0; i < 8; i++) {
        RV_shape* s = RV_new_shape();
        s->scale = {120, 0.12};
        s->position = {10.0 * i - 35, 3.0 * i};
        s->angle = 0.39269908169872414 * i;
        s->angular_veclocity = 1.5 - 0.4 * i;
        shapes.push_back(s);
    }
    RV_shape* flat = shape_with(3);
    flat->points[0] = {-100, 0};
    flat->points[1] = {0, 1e-6};
    flat->points[2] = {100, 0};
    flat->angular_veclocity = 0.7;
    shapes.push_back(flat);
    RV_scene* scene = scene_of(shapes);
    scene->gravity = {0, 0};
    return scene;
}

// Pairs of overlapping boxes from 1e-150 to 1e150 units, each pair at its
// own scale and away from the others by as much.
inline RV_scene* scales() {
    std::vector<RV_shape*> shapes;
    const double sizes[] = {1e-150, 1e-100, 1e-50, 1e-10, 1, 30, 1e50, 1e100, 1e150};
    for (double size : sizes) {
        for (int k = 0; k < 2; k++) {
            RV_shape* s = RV_new_shape();
            s->scale = {size, size * 0.75};
            s->position = {size * (3 + 1.25 * k), size * (2 - 0.5 * k)};
            s->angle = 0.3 + k;
            s->angular_veclocity = 2 - 3 * k;
            s->velocity = {-size * 0.5, size * 0.25};
            shapes.push_back(s);
        }
    }
    RV_scene* scene = scene_of(shapes);
    scene->gravity = {0, 0};
    return scene;
}

struct scene_case {
    const char* name;
    RV_scene* (*make)();
    int ticks;  // of 1/60 s
    uint64_t expected;
};

inline const scene_case cases[] = {
    {"demo", demo, 180, 0x01602467fe464d3dull},
    {"spinning boxes", spinning_boxes, 120, 0x013c415250d6b28dull},
    {"stack of polygons", stack_of_polygons, 120, 0xd142df08e7f2b573ull},
    {"slivers", slivers, 120, 0x49a99c8d050dfe2bull},
    {"scales 1e-150 to 1e150", scales, 120, 0x36675d9dbb572beeull},
};

}  // namespace golden

#endif
