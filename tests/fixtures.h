// Small helpers that several test programs share: the picture RV_init sets
// up, a frame buffer lent to the debug context without opening a window, and
// scenes over shapes the test built.
#ifndef RAVOLT_TESTS_FIXTURES_H
#define RAVOLT_TESTS_FIXTURES_H

#include <cstdint>
#include <utility>
#include <vector>

#include "RV_functions.h"

constexpr int kSize = 500;  // width and height of the picture RV_init opens
constexpr uint32_t kBackground = 0x333333ffu;

// Points the debug context at a caller-owned kSize x kSize picture with the
// sizes RV_init gives it. Only the sdl fields named here change.
inline void lend_frame_buffer(uint32_t* pixels) {
    RV_SDL& sdl = RV_get_context()->sdl;
    sdl.width = kSize;
    sdl.height = kSize;
    sdl.half_width = kSize / 2;
    sdl.half_height = kSize / 2;
    sdl.frame_buffer = pixels;
}

// A scene from RV_new_scene over caller-built shapes; the fixture owns the
// pointer array, so it must outlive every tick of the scene.
struct scene_fixture {
    RV_scene* scene = RV_new_scene();
    std::vector<RV_shape*> shapes;

    explicit scene_fixture(std::vector<RV_shape*> list) : shapes(std::move(list)) {
        scene->shapes = shapes.data();
        scene->shape_count = static_cast<uint16_t>(shapes.size());
    }
};

// A scene record over the caller's pointer array, with the demo's gravity.
inline RV_scene scene_of(std::vector<RV_shape*>* shapes) {
    RV_scene scene = {};
    scene.shapes = shapes->data();
    scene.shape_count = static_cast<uint16_t>(shapes->size());
    scene.gravity = {0, -300};
    return scene;
}

// A shape with room for count points (up to four in the arrays the library
// gave it), never freed, like the library's.
inline RV_shape* shape_with(int count) {
    RV_shape* s = RV_new_shape();
    if (count > 4) {
        s->points = new RV_vector_2[count];
        s->transformed_points = new RV_vector_2[count];
    }
    s->point_count = static_cast<uint16_t>(count);
    return s;
}

// The default square's points: clockwise when y points up.
inline std::vector<RV_vector_2> unit_square() { return {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}; }

#endif  // RAVOLT_TESTS_FIXTURES_H
