// The playground's scenes and what the mouse and the keys do to them, apart
// from any window: the playground program feeds it SDL's input, the capture
// tool feeds it a script. Uses the library's public API only.
#ifndef RAVOLT_PLAYGROUND_H
#define RAVOLT_PLAYGROUND_H

#include <cstdint>
#include <string>
#include <vector>

#include "RV_functions.h"

#include "RV_contacts.h"

constexpr int kPlaygroundScenes = 4;

/// Pixel values (the frame buffer's BGRA8888, read as 0xBBGGRRAA) of what
/// the playground adds to the library's picture.
constexpr uint32_t kOutlineColour = 0x707070ff;  ///< dim grey
constexpr uint32_t kCrossColour = 0x22dd22ffu;   ///< green

/// The shapes of one scene, made once and given their starting values again
/// on every start: the library frees nothing, so a restart must not make new
/// ones.
struct playground_scene {
    RV_scene* scene = nullptr;
    std::vector<RV_shape*> made;   // every shape made for this scene, in slot order
    std::vector<RV_shape> fresh;   // each one as RV_new_shape returned it
    std::vector<RV_shape*> slots;  // scene->shapes
    // Point arrays of polygons with more than the default four points, per
    // slot; sized once, so their addresses stay.
    std::vector<std::vector<RV_vector_2>> local_points, world_points;
};

/// The pair of shapes under the mouse, as the collision pass saw it.
struct playground_pair {
    bool found = false;
    int slot_1 = 0;  ///< the later slot: the query's first argument
    int slot_2 = 0;
    projected_points_data data = {};
};

struct playground {
    int scene_number = 1;  ///< 1 to kPlaygroundScenes
    playground_scene scenes[kPlaygroundScenes];
    bool paused = false;
    bool step_pending = false;  ///< "." while paused: one tick of kPlaygroundStep
    bool at_start = false;      ///< the next tick is the scene's first: step 0
    bool ticked = false;        ///< the world points are the current scene's
    bool quit = false;
    uint64_t random = 0;  ///< scene 4's generator state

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
    std::vector<RV_vector_2> outline;  ///< the outlines' corners, all shapes in slot order
    int colliding = 0;
    playground_pair pair;
    double tick_seconds = 0;  ///< wall time of the last RV_tick
    std::vector<RV_contact> contacts;
};

/// The step of "." and of the capture tool: one sixtieth of a second.
constexpr double kPlaygroundStep = 1.0 / 60.0;

/// Builds (the first time) or restores scene number to its start; the next
/// frame's tick has step 0, as the launcher's first.
void playground_start(playground* pg, int number);

/// Input, in world units (y up, origin at the picture's centre).
void playground_mouse_move(playground* pg, RV_vector_2 at);
void playground_mouse_leave(playground* pg);
/// button 1 moves the shape under the mouse, button 3 turns it.
void playground_mouse_button(playground* pg, int button, bool down, RV_vector_2 at);
/// Turns the shape under the mouse; positive notches counter-clockwise.
void playground_wheel(playground* pg, int notches);
/// '1' to '4', ' ', '.', 'r', 'q' and 27 (Escape); others do nothing.
void playground_key(playground* pg, int key);

/// One frame up to the presentation: the outlines, the tick, the query of
/// the pair under the mouse. elapsed is the wall time of the previous frame;
/// the step taken is 0 while paused or at a scene's start, kPlaygroundStep
/// for ".", and elapsed, at most 1/20 s, otherwise. The caller then calls
/// RV_render_debug(playground_current(pg)).
void playground_frame(playground* pg, double elapsed);

RV_scene* playground_current(playground* pg);
const char* playground_scene_name(int number);

/// The one-line status: scene, frame rate, shapes and colliding shapes, and
/// the pair under the mouse with its penetration and edges.
std::string playground_status(const playground* pg, double fps, double tick_ms);

#endif  // RAVOLT_PLAYGROUND_H
