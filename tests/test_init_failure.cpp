// RV_init when the window cannot be opened: a named failure, nothing kept,
// and a library that stays safe to call. The program chooses its video
// driver itself for each case, so it needs no display and no dummy driver.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RV_functions.h"

namespace {

RV_scene* overlapping_squares() {
    RV_shape* left = RV_new_shape();
    RV_shape* right = RV_new_shape();
    left->scale = right->scale = {50, 50};
    right->position = {75, 0};
    RV_scene* scene = RV_new_scene();
    static RV_shape* shapes[2];
    shapes[0] = left;
    shapes[1] = right;
    scene->shapes = shapes;
    scene->shape_count = 2;
    return scene;
}

TEST(InitFailure, ReportsNoDisplayAndKeepsNothing) {
    struct {
        const char* name;
        const char* video_driver;  // null: none asked for
        const char* display;       // null: unset
        const char* cause;         // what the error text must name
    } const cases[] = {
        {"a video driver that does not exist", "nonexistent", nullptr, "DISPLAY is not set"},
        {"no display and no driver asked for", nullptr, nullptr, "DISPLAY is not set"},
        // Nothing listens on display 4242 here; SDL falls back to a headless driver.
        {"a display that does not answer", nullptr, ":4242", "the X server at DISPLAY=:4242 does not answer"},
    };
    unsetenv("WAYLAND_DISPLAY");
    RV_scene* scene = overlapping_squares();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.video_driver != nullptr) {
            setenv("SDL_VIDEODRIVER", c.video_driver, 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        SDL_ClearError();
        EXPECT_EQ(RV_init(), RV_INIT_NO_DISPLAY);
        // One line that a program can print as it is: the cause, and both
        // ways out.
        std::string error = SDL_GetError();
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        EXPECT_NE(error.find("a desktop or Xvfb"), std::string::npos) << error;
        EXPECT_NE(error.find("SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        const RV_context* context = RV_get_context();
        EXPECT_EQ(context->is_running, 0);
        EXPECT_EQ(context->sdl.window, nullptr);
        EXPECT_EQ(context->sdl.renderer, nullptr);
        EXPECT_EQ(context->sdl.frame_buffer_texture, nullptr);
        EXPECT_EQ(context->sdl.frame_buffer, nullptr);

        // Later calls draw nowhere and do not fail.
        EXPECT_EQ(RV_tick(scene, 0.5), 0);
        EXPECT_EQ(RV_render_debug(scene), 0);
        EXPECT_EQ(scene->shapes[0]->flags, RV_SHAPE_IS_COLLIDING);
        EXPECT_EQ(context->is_running, 0);
    }

    // Nothing left over stands in the way of a later attempt that can work.
    unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(RV_init(), RV_INIT_OK) << SDL_GetError();
    EXPECT_EQ(RV_get_context()->is_running, 1);
    EXPECT_EQ(RV_render_debug(scene), 0);
}

}  // namespace
