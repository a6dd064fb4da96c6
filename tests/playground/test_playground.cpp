// The playground's scenes without a window: outlines under the tick's
// picture, in their own colour on colliding shapes and on those under the
// mouse; the ray tool; scenes that are well
// formed and keep going; the text in its corner, in a font whose glyphs are
// all its own; and the mouse and keys doing what they say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RV_math.h"
#include "RV_validate.h"
#include "playground.h"
#include "stroke_font.h"

namespace {

constexpr uint32_t kBackground = 0x333333ff;

// Never freed, as the library frees none of the scenes' shapes.
playground* fresh_playground(int scene) {
    playground* pg = new playground;
    playground_start(pg, scene);
    return pg;
}

std::size_t count_colour(const std::vector<uint32_t>& pixels, uint32_t colour) {
    std::size_t n = 0;
    for (uint32_t p : pixels) n += p == colour;
    return n;
}

// A frame buffer as each frame starts: cleared by the last presentation.
void clear_frame_buffer() {
    const RV_SDL& sdl = RV_get_context()->sdl;
    std::fill(sdl.frame_buffer, sdl.frame_buffer + static_cast<std::size_t>(sdl.width) * sdl.height, kBackground);
}

std::vector<uint32_t> frame_buffer() {
    const RV_SDL& sdl = RV_get_context()->sdl;
    return std::vector<uint32_t>(sdl.frame_buffer, sdl.frame_buffer + static_cast<std::size_t>(sdl.width) * sdl.height);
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
                ASSERT_TRUE(with_outlines[p] == kOutlineColour || with_outlines[p] == kCollidingOutlineColour ||
                            with_outlines[p] == kHoverOutlineColour)
                    << "pixel " << p;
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

// Each scene as built passes the library's check (playground_start also
// refuses one that does not).
TEST(Playground, ScenesAreWellFormed) {
    for (int scene = 1; scene <= kPlaygroundScenes; scene++) {
        SCOPED_TRACE(playground_scene_name(scene));
        playground* pg = fresh_playground(scene);
        char message[200];
        EXPECT_EQ(RV_validate_scene(playground_current(pg), message, sizeof message), 0) << message;
    }
}

TEST(Playground, CollidingShapesOutlinedInTheirOwnColour) {
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    clear_frame_buffer();
    playground* pg = fresh_playground(2);
    playground_frame(pg, kPlaygroundStep);
    std::vector<uint32_t> apart = frame_buffer();
    RV_render_debug(playground_current(pg));
    EXPECT_GT(count_colour(apart, kOutlineColour), 300u);
    EXPECT_EQ(count_colour(apart, kCollidingOutlineColour), 0u);

    playground_mouse_button(pg, 1, true, {-130, 60});  // the pentagon, onto the box
    playground_mouse_move(pg, {30, -10});
    playground_frame(pg, kPlaygroundStep);
    std::vector<uint32_t> together = frame_buffer();
    RV_render_debug(playground_current(pg));
    EXPECT_EQ(pg->colliding, 2);
    EXPECT_EQ(count_colour(together, kOutlineColour), 0u);
    EXPECT_GT(count_colour(together, kCollidingOutlineColour), 300u);
    playground_mouse_button(pg, 1, false, {30, -10});
}

// The shapes under the mouse, from RV_query_point, outlined in their own
// colour; the ray tool's segment, every hit that RV_cast_ray gives marked,
// and the nearest hit's normal drawn.
TEST(Playground, HighlightAndRayTool) {
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    clear_frame_buffer();
    playground* pg = fresh_playground(2);
    playground_frame(pg, kPlaygroundStep);
    RV_render_debug(playground_current(pg));
    playground_mouse_move(pg, {-130, 60});  // on the pentagon
    playground_frame(pg, kPlaygroundStep);
    std::vector<uint32_t> hover = frame_buffer();
    RV_render_debug(playground_current(pg));
    ASSERT_EQ(pg->under_mouse.size(), 1u);
    int slots[4];
    ASSERT_EQ(RV_query_point(playground_current(pg), {-130, 60}, slots, 4), 1);
    EXPECT_EQ(pg->under_mouse[0], slots[0]);
    EXPECT_GT(count_colour(hover, kHoverOutlineColour), 100u);
    EXPECT_EQ(count_colour(hover, kRayHitColour), 0u);

    playground_key(pg, 'y');
    playground_mouse_button(pg, 1, true, {-240, 40});
    playground_mouse_move(pg, {240, 0});
    playground_frame(pg, kPlaygroundStep);
    std::vector<uint32_t> ray = frame_buffer();
    RV_render_debug(playground_current(pg));
    playground_mouse_button(pg, 1, false, {240, 0});
    RV_ray_hit nearest;
    int count = RV_cast_ray(playground_current(pg), {-240, 40}, {240, 0}, &nearest, 1);
    EXPECT_GE(count, 4);  // in and out of both shapes
    ASSERT_EQ(static_cast<int>(pg->ray_hits.size()), count);
    EXPECT_EQ(pg->ray_hits[0].slot, nearest.slot);
    EXPECT_EQ(pg->ray_hits[0].edge, nearest.edge);
    EXPECT_GT(count_colour(ray, kRayColour), 300u);
    EXPECT_GT(count_colour(ray, kRayHitColour), 7u * count + 20);
    EXPECT_EQ(pg->held, -1);  // the drag moved nothing
    std::vector<std::string> text = playground_text(pg, 60, 0.01);
    EXPECT_NE(std::find_if(text.begin(), text.end(),
                           [](const std::string& line) { return line.rfind("ray: ", 0) == 0; }),
              text.end());
    playground_key(pg, 'y');
    playground_frame(pg, kPlaygroundStep);
    EXPECT_EQ(count_colour(frame_buffer(), kRayHitColour), 0u);
    RV_render_debug(playground_current(pg));
}

// Scene 5's pairs are the cases it names: slivers a unit and 2^-10 apart,
// touching (penetration exactly 0, no contact) and 2^-10 deep; needles side
// by side that stay apart; a sliver and a needle crossing. Nothing falls.
TEST(Playground, SliversAndNeedlesShowTheirCases) {
    playground* pg = fresh_playground(5);
    playground_frame(pg, kPlaygroundStep);
    std::set<std::pair<int, int>> contacts;
    for (const RV_contact& c : pg->contacts) contacts.insert({c.slot_1, c.slot_2});
    EXPECT_EQ(contacts.count({1, 0}), 0u);
    EXPECT_EQ(contacts.count({3, 2}), 0u);
    EXPECT_EQ(contacts.count({5, 4}), 0u);
    EXPECT_EQ(contacts.count({7, 6}), 1u);
    for (int a = 8; a < 12; a++) {
        for (int b = 8; b < a; b++) EXPECT_EQ(contacts.count({a, b}), 0u) << a << " and " << b;
    }
    EXPECT_EQ(contacts.count({13, 12}), 1u);
    RV_scene* scene = playground_current(pg);
    RV_context* context = RV_get_context();
    uint32_t* kept = context->sdl.frame_buffer;
    context->sdl.frame_buffer = nullptr;
    EXPECT_EQ(project_points(scene->shapes[5], scene->shapes[4]).penetration, 0.0);
    context->sdl.frame_buffer = kept;

    RV_vector_2 sliver = scene->shapes[0]->position;
    const RV_shape* diamond = scene->shapes[scene->shape_count - 1];
    double angle = diamond->angle;
    for (int frame = 0; frame < 60; frame++) playground_frame(pg, kPlaygroundStep);
    EXPECT_EQ(scene->shapes[0]->position.x, sliver.x);
    EXPECT_EQ(scene->shapes[0]->position.y, sliver.y);
    EXPECT_NEAR(diamond->angle - angle, 0.25, 1e-9);  // a second at 0.25 radians a second
}

// A click on empty space adds a static shape of the chosen kind there and
// holds it; Delete removes the topmost shape under the mouse; a restart gives
// the scene back as built, in the records it was built from.
TEST(Playground, ClickAddsAndDeleteRemoves) {
    playground* pg = fresh_playground(2);
    playground_frame(pg, kPlaygroundStep);
    RV_scene* scene = playground_current(pg);
    RV_shape* pentagon = scene->shapes[0];
    RV_shape* box = scene->shapes[1];

    playground_mouse_button(pg, 1, true, {150, 150});
    ASSERT_EQ(scene->shape_count, 3);
    RV_shape* added = scene->shapes[2];
    EXPECT_EQ(added->position.x, 150);
    EXPECT_EQ(added->position.y, 150);
    EXPECT_EQ(added->point_count, 4);
    EXPECT_EQ(pg->note, "added a box as shape 2");
    playground_mouse_move(pg, {160, 140});
    playground_mouse_button(pg, 1, false, {160, 140});
    EXPECT_EQ(added->position.x, 160);
    EXPECT_EQ(added->position.y, 140);
    EXPECT_EQ(added->flags & RV_SHAPE_IS_STATIC, RV_SHAPE_IS_STATIC);

    struct {
        int key;
        RV_vector_2 at;
        int points;
        const char* note;
    } const kinds[] = {
        {'t', {-150, -150}, 3, "added a triangle as shape 3"},
        {'n', {0, 170}, 6, "added a 6-gon as shape 4"},
        {'n', {-170, 170}, 7, "added a 7-gon as shape 5"},  // chosen again: one corner more
        {'b', {170, -170}, 4, "added a box as shape 6"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.note);
        playground_key(pg, k.key);
        playground_frame(pg, kPlaygroundStep);
        playground_mouse_button(pg, 1, true, k.at);
        playground_mouse_button(pg, 1, false, k.at);
        EXPECT_EQ(pg->note, k.note);
        ASSERT_GE(scene->shape_count, 1);
        const RV_shape* shape = scene->shapes[scene->shape_count - 1];
        EXPECT_EQ(shape->point_count, k.points);
        EXPECT_EQ(shape->position.x, k.at.x);
    }
    EXPECT_EQ(scene->shape_count, 7);
    playground_frame(pg, kPlaygroundStep);
    playground_mouse_button(pg, 1, true, box->position);  // on a shape: holds it, adds nothing
    playground_mouse_button(pg, 1, false, box->position);
    EXPECT_EQ(scene->shape_count, 7);
    EXPECT_EQ(RV_validate_scene(scene, nullptr, 0), 0);

    playground_mouse_move(pg, pentagon->position);
    playground_key(pg, kDeleteKey);
    EXPECT_EQ(pg->note, "removed shape 0");
    ASSERT_EQ(scene->shape_count, 6);
    EXPECT_EQ(scene->shapes[0], box);
    EXPECT_EQ(scene->shapes[1], added);
    playground_frame(pg, kPlaygroundStep);
    playground_mouse_move(pg, {0, -240});
    playground_key(pg, kDeleteKey);
    EXPECT_EQ(pg->note, "nothing under the mouse to remove");
    EXPECT_EQ(scene->shape_count, 6);

    playground_key(pg, 'r');
    ASSERT_EQ(scene->shape_count, 2);
    EXPECT_EQ(scene->shapes[0], pentagon);
    EXPECT_EQ(scene->shapes[1], box);
    EXPECT_EQ(pentagon->point_count, 5);
    playground_frame(pg, kPlaygroundStep);
    playground_mouse_button(pg, 1, true, {150, 150});
    playground_mouse_button(pg, 1, false, {150, 150});
    EXPECT_EQ(scene->shapes[2], added) << "a new record where a kept one was free";

    // Scene 1 without its thrown box goes on with the other.
    playground_key(pg, '1');
    playground_frame(pg, kPlaygroundStep);
    playground_mouse_move(pg, playground_current(pg)->shapes[0]->position);
    playground_key(pg, kDeleteKey);
    for (int frame = 0; frame < 300; frame++) playground_frame(pg, kPlaygroundStep);
    EXPECT_EQ(playground_current(pg)->shape_count, 1);
}

TEST(Playground, KeysToggleWhatIsDrawn) {
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    clear_frame_buffer();
    playground* pg = fresh_playground(3);  // the stack: outlines, markers, crosses
    auto picture = [pg] {
        playground_frame(pg, kPlaygroundStep);
        std::vector<uint32_t> pixels = frame_buffer();
        RV_render_debug(playground_current(pg));
        return pixels;
    };
    auto outlines = [](const std::vector<uint32_t>& p) {
        return count_colour(p, kOutlineColour) + count_colour(p, kCollidingOutlineColour);
    };
    std::vector<uint32_t> all = picture();
    EXPECT_GT(outlines(all), 300u);
    EXPECT_GT(count_colour(all, kCrossColour), 20u);
    playground_key(pg, 'o');
    playground_key(pg, 'c');
    std::vector<uint32_t> bare = picture();
    EXPECT_EQ(outlines(bare), 0u);
    EXPECT_EQ(count_colour(bare, kCrossColour), 0u);
    playground_key(pg, 'o');
    playground_key(pg, 'c');
    EXPECT_EQ(picture(), all);

    std::vector<std::string> text = playground_text(pg, 60, 0.012);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text[0], "scene 3: a stack   (h: keys)");
    EXPECT_EQ(text[1], "60 fps, tick 0.012 ms");
    playground_key(pg, 'h');
    std::vector<std::string> with_help = playground_text(pg, 60, 0.012);
    EXPECT_EQ(with_help[0], "scene 3: a stack");
    EXPECT_EQ(with_help.size(), text.size() + 4);
    EXPECT_EQ(with_help[text.size()].rfind("keys: 1-5 scene", 0), 0u) << with_help[text.size()];
    playground_key(pg, 'i');
    EXPECT_TRUE(playground_text(pg, 60, 0.012).empty());
    playground_key(pg, 'i');
    playground_key(pg, 'h');
    EXPECT_EQ(playground_text(pg, 60, 0.012), text);
}

// The lines sit on their bands in the top-left corner, over whatever was
// drawn there, and leave every other pixel alone; every character the
// playground writes has a glyph of its own.
TEST(Playground, TextOnItsBandsInTheCorner) {
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    clear_frame_buffer();
    playground* pg = fresh_playground(2);
    playground_key(pg, 'h');
    playground_key(pg, 'n');
    playground_frame(pg, kPlaygroundStep);
    playground_mouse_button(pg, 1, true, {150, 150});  // a note
    playground_mouse_button(pg, 1, false, {150, 150});
    playground_mouse_button(pg, 1, true, {-130, 60});  // a pair under the mouse
    playground_mouse_move(pg, {30, -10});
    playground_frame(pg, kPlaygroundStep);
    ASSERT_TRUE(pg->pair.found);
    std::vector<std::string> lines = playground_text(pg, 59.4, 0.0123);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3].rfind("mouse on shapes 1 and 0: penetration ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[5], "added a 6-gon as shape 2");
    for (const std::string& line : lines) {
        for (char c : line) EXPECT_TRUE(stroke_font_has(c)) << "'" << c << "' in: " << line;
    }

    draw_line({-250, 245}, {250, 150}, 0xff22ffff);  // a marker through the corner
    std::vector<uint32_t> before = frame_buffer();
    playground_draw_text(lines);
    std::vector<uint32_t> after = frame_buffer();
    RV_render_debug(playground_current(pg));
    const int width = RV_get_context()->sdl.width;
    std::vector<int> text_pixels(lines.size(), 0);
    std::vector<int> line_of(after.size(), -1);
    for (std::size_t k = 0; k < lines.size(); k++) {
        playground_text_box box = playground_text_line_box(lines[k], static_cast<int>(k));
        EXPECT_LE(box.column + box.width, width);
        EXPECT_LE(box.row + box.height, 250) << "the text reaches below the top half";
        for (int row = box.row; row < box.row + box.height; row++) {
            for (int column = box.column; column < box.column + box.width; column++) {
                line_of[static_cast<std::size_t>(row) * width + column] = static_cast<int>(k);
            }
        }
    }
    for (std::size_t p = 0; p < after.size(); p++) {
        if (line_of[p] < 0) {
            ASSERT_EQ(after[p], before[p]) << "pixel " << p << " outside the text";
        } else {
            ASSERT_TRUE(after[p] == kTextBandColour || after[p] == kTextColour) << "pixel " << p;
            text_pixels[line_of[p]] += after[p] == kTextColour;
        }
    }
    for (std::size_t k = 0; k < lines.size(); k++) EXPECT_GT(text_pixels[k], 4 * static_cast<int>(lines[k].size()));
    playground_mouse_button(pg, 1, false, {30, -10});
}

// Each glyph keeps to its cell of 5 x 9 pixels and differs from every other
// one, the box of a character without a glyph included; capitals are the
// small letters.
TEST(StrokeFont, GlyphsKeepToTheirCellsAndDiffer) {
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    const RV_SDL& sdl = RV_get_context()->sdl;
    const std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
    auto glyph = [&](const std::string& text) {
        std::fill(sdl.frame_buffer, sdl.frame_buffer + pixel_count, kBackground);
        stroke_text_draw(text, 100, 200, kTextColour);
        std::vector<std::pair<int, int>> pixels;
        for (std::size_t p = 0; p < pixel_count; p++) {
            if (sdl.frame_buffer[p] == kBackground) continue;
            EXPECT_EQ(sdl.frame_buffer[p], kTextColour);
            pixels.push_back({static_cast<int>(p % sdl.width) - 100, static_cast<int>(p / sdl.width) - 200});
        }
        return pixels;
    };
    const std::string characters = "abcdefghijklmnopqrstuvwxyz0123456789.,:;'-+=/()%?!<>|#";
    std::map<std::vector<std::pair<int, int>>, char> seen;
    for (char c : characters) {
        SCOPED_TRACE(std::string("'") + c + "'");
        EXPECT_EQ(stroke_font_has(c), c != '#');
        std::vector<std::pair<int, int>> pixels = glyph(std::string(1, c));
        EXPECT_FALSE(pixels.empty());
        for (auto [x, y] : pixels) {
            EXPECT_TRUE(x >= 0 && x < kGlyphAdvance - 1 && y >= 0 && y < kGlyphRows) << x << ", " << y;
        }
        auto [where, fresh] = seen.emplace(pixels, c);
        EXPECT_TRUE(fresh) << "drawn as '" << where->second << "' is";
    }
    EXPECT_TRUE(glyph(" ").empty());
    EXPECT_EQ(glyph("A"), glyph("a"));
    EXPECT_EQ(stroke_text_width("ab"), 2 * kGlyphAdvance - 1);
    clear_frame_buffer();
}

}  // namespace
