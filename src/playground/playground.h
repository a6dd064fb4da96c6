// The playground's scenes and what the mouse and the keys do to them, apart
// from any window: the playground program feeds it SDL's input, the capture
// tool feeds it a script. Uses the library's public API only.
#ifndef RAVOLT_PLAYGROUND_H
#define RAVOLT_PLAYGROUND_H

#include <cstdint>
#include <string>
#include <vector>

#include "RV_contacts.h"
#include "RV_functions.h"
#include "RV_queries.h"

constexpr int kPlaygroundScenes = 5;

/// Pixel values (the frame buffer's BGRA8888, read as 0xBBGGRRAA) of what
/// the playground adds to the library's picture.
constexpr uint32_t kBackgroundColour = 0x333333ffu;        ///< what RV_render_debug clears the frame buffer to
constexpr uint32_t kOutlineColour = 0x707070ff;            ///< dim grey
constexpr uint32_t kCollidingOutlineColour = 0x2299ffffu;  ///< orange: a shape the tick flagged as colliding
constexpr uint32_t kCrossColour = 0x22dd22ffu;             ///< green: a contact point
constexpr uint32_t kTextColour = 0xddddddffu;              ///< light grey
constexpr uint32_t kTextBandColour = 0x1c1c1cffu;          ///< nearly black, behind the text
constexpr uint32_t kHoverOutlineColour = 0xaaff44ffu;      ///< aquamarine: a shape under the mouse
constexpr uint32_t kRayColour = 0xccccccffu;               ///< light grey: the ray tool's segment
constexpr uint32_t kRayHitColour = 0x4444ffffu;            ///< red: its hits, and the nearest one's normal

/// The key code that playground_key takes for the Delete key.
constexpr int kDeleteKey = 127;

/// One shape made for a scene, kept for good (the library frees nothing) and
/// given its fresh state again whenever a slot takes it.
struct pooled_shape {
    RV_shape* shape = nullptr;
    RV_shape fresh = {};  // as RV_new_shape returned it
    // Point arrays for polygons other than the default square; their
    // addresses stay while the shape is in a slot.
    std::vector<RV_vector_2> local_points, world_points;
};

struct playground_scene {
    RV_scene* scene = nullptr;
    std::vector<pooled_shape> pool;
    std::vector<int> unused;       // pool entries that no slot holds, the next one last
    std::vector<int> slot_entry;   // the pool entry of each slot
    std::vector<RV_shape*> slots;  // scene->shapes
    RV_shape* thrown = nullptr;    // scene 1: the box that comes back
};

/// The pair of shapes under the mouse, as the collision pass saw it.
struct playground_pair {
    bool found = false;
    int slot_1 = 0;  ///< the later slot: the query's first argument
    int slot_2 = 0;
    projected_points_data data = {};
};

/// What a click on empty space adds.
enum class playground_new_shape { box, triangle, polygon };

struct playground {
    int scene_number = 1;  ///< 1 to kPlaygroundScenes
    playground_scene scenes[kPlaygroundScenes];
    bool paused = false;
    bool step_pending = false;  ///< "." while paused: one tick of kPlaygroundStep
    bool at_start = false;      ///< the next tick is the scene's first: step 0
    bool ticked = false;        ///< the world points are the current scene's
    bool quit = false;
    uint64_t random = 0;  ///< scene 4's generator state

    // What is drawn over the library's picture, and what a click adds.
    bool show_outlines = true;
    bool show_crosses = true;
    bool show_text = true;
    bool show_help = false;
    playground_new_shape new_shape = playground_new_shape::box;
    int polygon_corners = 6;  ///< of the n-gon; "n" again steps it
    std::string note;         ///< what the last addition or removal did

    // The ray tool ("y"): the left button drags a segment instead of a shape.
    bool ray_tool = false;
    bool aiming = false;  ///< the button is down: the segment's end follows the mouse
    RV_vector_2 ray_start = {0, 0}, ray_end = {0, 0};
    std::vector<RV_ray_hit> ray_hits;  ///< nearest first

    // The mouse, in world units; a held shape follows it.
    bool mouse_inside = false;
    RV_vector_2 mouse = {0, 0};
    int held = -1;         ///< slot of the shape being moved or turned, or -1
    bool turning = false;  ///< held by the right button: turned, not moved
    RV_vector_2 grab_offset = {0, 0};
    double grab_angle = 0, grab_mouse_angle = 0;
    uint16_t held_flags = 0;             ///< the held shape's own flags, given back on release
    RV_vector_2 held_last = {0, 0};      ///< where the held shape was at the last tick
    RV_vector_2 held_velocity = {0, 0};  ///< how fast the mouse moved it then

    // What the last frame found.
    int colliding = 0;
    playground_pair pair;
    std::vector<int> under_mouse;  ///< slots under the mouse, ascending, from RV_query_point
    double tick_seconds = 0;  ///< wall time of the last RV_tick
    std::vector<RV_contact> contacts;
    std::vector<uint32_t> markers;  ///< scratch: the tick's own picture
};

/// The step of "." and of the capture tool: one sixtieth of a second.
constexpr double kPlaygroundStep = 1.0 / 60.0;

/// The most shapes a scene holds: its count is 16 bits.
constexpr int kPlaygroundMostShapes = 65535;

/// Builds (the first time) or restores scene number to its start and checks
/// it with RV_validate_scene; the next frame's tick has step 0, as the
/// launcher's first.
void playground_start(playground* pg, int number);

/// Input, in world units (y up, origin at the picture's centre).
void playground_mouse_move(playground* pg, RV_vector_2 at);
void playground_mouse_leave(playground* pg);
/// button 1 moves the shape under the mouse, or on empty space adds a new
/// static shape there and holds it; button 3 turns the shape under the mouse.
void playground_mouse_button(playground* pg, int button, bool down, RV_vector_2 at);
/// Turns the shape under the mouse; positive notches counter-clockwise.
void playground_wheel(playground* pg, int notches);
/// '1' to '5' choose a scene; ' ' pauses, '.' steps, 'r' restarts; 'b', 't'
/// and 'n' choose what a click adds; 'o', 'c', 'i' and 'h' toggle the
/// outlines, the contact crosses, the text and the key help; 'y' turns the
/// ray tool on or off (the left button then drags a segment); kDeleteKey
/// removes the shape under the mouse; 'q' and 27 (Escape) quit; others do
/// nothing.
void playground_key(playground* pg, int key);

/// One frame up to the text: the tick, then over the library's picture the
/// outlines (in their own colour where the tick flagged the shape as
/// colliding, in another where the shape is under the mouse) under the
/// tick's markers, the contact crosses over them, the ray tool's segment
/// with its hits, and the pair under the mouse. elapsed is the wall time of the previous frame;
/// the step taken is 0 while paused or at a scene's start, kPlaygroundStep
/// for ".", and elapsed, at most 1/20 s, otherwise. The caller then calls
/// playground_draw_text and RV_render_debug(playground_current(pg)).
void playground_frame(playground* pg, double elapsed);

RV_scene* playground_current(playground* pg);
const char* playground_scene_name(int number);

/// The one-line status for the window's title: scene, frame rate, tick
/// time, shapes and colliding shapes, and the pair under the mouse with its
/// penetration and edges.
std::string playground_status(const playground* pg, double fps, double tick_ms);

/// The same on a few short lines for the picture, with the note of the last
/// addition or removal and the key help when it is shown; none while the
/// text is toggled off.
std::vector<std::string> playground_text(const playground* pg, double fps, double tick_ms);

/// Where a line of the text lies: its band's top-left pixel and size.
struct playground_text_box {
    int column, row, width, height;
};
playground_text_box playground_text_line_box(const std::string& line, int k);

/// The lines in the top-left corner of the picture, line k on a band of its
/// own at playground_text_line_box(lines[k], k), over everything drawn so far
/// (the vertices come later, in RV_render_debug).
void playground_draw_text(const std::vector<std::string>& lines);

#endif  // RAVOLT_PLAYGROUND_H
