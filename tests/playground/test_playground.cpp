// The playground's scenes without a window: outlines that match the tick's
// world points and leave its picture alone, scenes that keep going, and the
// mouse and keys doing what they say.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "RV_math.h"
#include "playground.h"

namespace {

constexpr uint32_t kBackground = 0x333333ff;

// Never freed, as the library frees none of the scenes' shapes.
playground* fresh_playground(int scene) {
    playground* pg = new playground;
    playground_start(pg, scene);
    return pg;
}

std::vector<RV_vector_2> world_points(const RV_scene* scene) {
    std::vector<RV_vector_2> points;
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        points.insert(points.end(), shape->transformed_points, shape->transformed_points + shape->point_count);
    }
    return points;
}

std::vector<uint32_t> frame_buffer() {
    const RV_SDL& sdl = RV_get_context()->sdl;
    return std::vector<uint32_t>(sdl.frame_buffer, sdl.frame_buffer + static_cast<std::size_t>(sdl.width) * sdl.height);
}

// Each outline corner is drawn before the tick, from the pose the tick is
// about to give the shape: it must be the tick's world point to the bit, at
// a scene's start (step 0), while moving, and with a shape held.
TEST(Playground, OutlineCornersAreTheTicksWorldPoints) {
    for (int scene = 1; scene <= kPlaygroundScenes; scene++) {
        SCOPED_TRACE(playground_scene_name(scene));
        playground* pg = fresh_playground(scene);
        const int frames = scene == 4 ? 20 : 200;  // a thousand boxes tick slowly
        for (int frame = 0; frame < frames; frame++) {
            if (frame == frames / 2) {  // hold shape 0 at its centre, then move it
                RV_vector_2 at = playground_current(pg)->shapes[0]->position;
                playground_mouse_button(pg, 1, true, at);
                playground_mouse_move(pg, {at.x + 7.25, at.y - 3.5});
            }
            playground_frame(pg, kPlaygroundStep);
            std::vector<RV_vector_2> ticked = world_points(playground_current(pg));
            ASSERT_EQ(pg->outline.size(), ticked.size()) << "frame " << frame;
            ASSERT_EQ(std::memcmp(pg->outline.data(), ticked.data(), ticked.size() * sizeof(RV_vector_2)), 0)
                << "frame " << frame;
        }
    }
}

// With the outlines under it, every pixel the library draws keeps its value
// (but for the contact crosses, where the library lists its contacts):
// the same scene state ticked again by the library alone (step 0 moves
// nothing) draws the same markers. The mouse sits on a pair in contact, so
// that the status asks the query about it too, which must draw nothing.
TEST(Playground, OutlinesLieUnderTheLibrarysPicture) {
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    struct {
        int scene;
        int frames;  // where contacts show
    } const cases[] = {{1, 134}, {3, 1}, {4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(playground_scene_name(c.scene));
        playground* pg = fresh_playground(c.scene);
        for (int frame = 0; frame < c.frames; frame++) {
            playground_frame(pg, kPlaygroundStep);
            RV_render_debug(playground_current(pg));
        }
        // The mouse on the first colliding shape's first corner, just inside.
        RV_scene* scene = playground_current(pg);
        const RV_shape* colliding = nullptr;
        for (int i = 0; i < scene->shape_count && colliding == nullptr; i++) {
            if (scene->shapes[i]->flags & RV_SHAPE_IS_COLLIDING) colliding = scene->shapes[i];
        }
        ASSERT_NE(colliding, nullptr);
        RV_vector_2 corner = colliding->transformed_points[0];
        playground_mouse_move(pg, vector_2_lerp(corner, colliding->position, 0.05));

        playground_key(pg, ' ');  // paused: step 0 from here on
        playground_frame(pg, kPlaygroundStep);
        EXPECT_TRUE(pg->pair.found);
        std::vector<uint32_t> with_outlines = frame_buffer();
        RV_render_debug(scene);
        RV_tick(scene, 0.0);
        std::vector<uint32_t> library_alone = frame_buffer();
        RV_render_debug(scene);

        std::size_t outline_pixels = 0;
        for (std::size_t p = 0; p < library_alone.size(); p++) {
            // The contact crosses are drawn after the tick, over its markers.
            if (with_outlines[p] == kCrossColour) continue;
            if (library_alone[p] != kBackground) {
                ASSERT_EQ(with_outlines[p], library_alone[p]) << "pixel " << p;
            } else if (with_outlines[p] != kBackground) {
                ASSERT_EQ(with_outlines[p], kOutlineColour) << "pixel " << p;
                outline_pixels++;
            }
        }
        EXPECT_GT(outline_pixels, 100u);
    }
}

// The looping scenes never run empty: the thrown box comes back again and
// again, and a box that has fallen out of the picture comes in at the top.
TEST(Playground, LoopingScenesKeepGoing) {
    playground* pg = fresh_playground(1);
    int contact_spans = 0;
    bool was_colliding = false;
    for (int frame = 0; frame < 60 * 20; frame++) {
        playground_frame(pg, kPlaygroundStep);
        bool colliding = pg->colliding > 0;
        if (colliding && !was_colliding) contact_spans++;
        was_colliding = colliding;
    }
    EXPECT_GE(contact_spans, 5);  // a throw every 3 s or so

    pg = fresh_playground(4);
    playground_frame(pg, kPlaygroundStep);
    RV_shape* box = playground_current(pg)->shapes[7];
    box->position = {box->position.x, -400};
    playground_frame(pg, kPlaygroundStep);  // the tick takes it out of the picture
    playground_frame(pg, kPlaygroundStep);
    EXPECT_GT(box->position.y, 250);
    EXPECT_EQ(playground_current(pg)->shape_count, 1000);
}

TEST(Playground, MouseAndKeys) {
    // Scene 2: shape 0 the pentagon at (-130, 60), shape 1 the box.
    playground* pg = fresh_playground(2);
    playground_frame(pg, kPlaygroundStep);
    RV_shape* pentagon = playground_current(pg)->shapes[0];
    RV_shape* box = playground_current(pg)->shapes[1];
    const RV_vector_2 start = pentagon->position;

    // Left-drag: the shape follows the mouse by its displacement, and the
    // tick leaves it there.
    playground_mouse_button(pg, 1, true, {-120, 50});
    playground_mouse_move(pg, {40.5, -2.25});
    playground_frame(pg, kPlaygroundStep);
    EXPECT_EQ(pentagon->position.x, start.x + 160.5);
    EXPECT_EQ(pentagon->position.y, start.y - 52.25);
    // Onto the box: the pair under the mouse is what the pass found.
    EXPECT_TRUE(pg->pair.found);
    EXPECT_EQ(pg->pair.slot_1, 1);
    EXPECT_EQ(pg->pair.slot_2, 0);
    RV_context* context = RV_get_context();
    uint32_t* kept = context->sdl.frame_buffer;
    context->sdl.frame_buffer = nullptr;
    projected_points_data data = project_points(box, pentagon);
    context->sdl.frame_buffer = kept;
    EXPECT_GT(data.penetration, 0.0);
    EXPECT_EQ(pg->pair.data.penetration, data.penetration);
    std::string status = playground_status(pg, 60, 0.01);
    char expected[200];
    std::snprintf(expected, sizeof expected, "under the mouse: shapes 1 and 0, penetration %.2f, reference edge %d",
                  data.penetration, data.reference_line_index);
    EXPECT_NE(status.find(expected), std::string::npos) << status;
    EXPECT_NE(status.find("scene 2, two polygons"), std::string::npos) << status;
    EXPECT_NE(status.find("2 shapes, 2 colliding"), std::string::npos) << status;
    playground_mouse_button(pg, 1, false, {40.5, -2.25});
    EXPECT_EQ(pentagon->flags & RV_SHAPE_IS_STATIC, RV_SHAPE_IS_STATIC);  // its own flag, given back

    // The wheel turns the shape under the mouse; right-drag by the angle the
    // mouse sweeps about the shape's position.
    double angle = pentagon->angle;
    playground_wheel(pg, 2);
    EXPECT_EQ(pentagon->angle, angle + 0.2);
    RV_vector_2 centre = pentagon->position;
    playground_mouse_button(pg, 3, true, {centre.x + 20, centre.y});
    playground_mouse_move(pg, {centre.x, centre.y + 20});
    EXPECT_EQ(pentagon->angle, angle + 0.2 + std::numbers::pi / 2);
    EXPECT_EQ(pentagon->position.x, centre.x);
    playground_mouse_button(pg, 3, false, {centre.x, centre.y + 20});

    // Scene 1: "." steps exactly one tick, paused; "r" gives back the start.
    playground_key(pg, '1');
    playground_frame(pg, kPlaygroundStep);  // the start, step 0
    RV_shape* thrown = playground_current(pg)->shapes[0];
    const RV_shape at_start = *thrown;
    playground_key(pg, ' ');
    playground_frame(pg, kPlaygroundStep);
    EXPECT_EQ(thrown->position.x, at_start.position.x);
    playground_key(pg, '.');
    playground_frame(pg, 0.5);
    RV_vector_2 velocity = v2_ew_add(at_start.velocity, v2_mul(playground_current(pg)->gravity, kPlaygroundStep));
    EXPECT_EQ(thrown->position.y, at_start.position.y + velocity.y * kPlaygroundStep);
    playground_frame(pg, 0.5);
    EXPECT_EQ(thrown->position.y, at_start.position.y + velocity.y * kPlaygroundStep);  // one step only
    playground_key(pg, 'r');
    playground_frame(pg, kPlaygroundStep);
    EXPECT_EQ(thrown->position.x, at_start.position.x);
    EXPECT_EQ(thrown->position.y, at_start.position.y);
    EXPECT_EQ(thrown->angle, at_start.angle);
    EXPECT_TRUE(pg->paused);

    // A falling shape let go while the mouse moves it keeps the mouse's speed.
    playground_key(pg, ' ');
    playground_mouse_button(pg, 1, true, thrown->position);
    for (int frame = 0; frame < 30; frame++) {
        playground_mouse_move(pg, {thrown->position.x + 2, thrown->position.y});
        playground_frame(pg, kPlaygroundStep);
    }
    playground_mouse_button(pg, 1, false, thrown->position);
    EXPECT_EQ(thrown->flags & RV_SHAPE_IS_STATIC, 0);
    EXPECT_NEAR(thrown->velocity.x, 120, 1);  // 2 units a sixtieth of a second
    EXPECT_NEAR(thrown->velocity.y, 0, 1);

    playground_key(pg, 'q');
    EXPECT_TRUE(pg->quit);
}

}  // namespace
