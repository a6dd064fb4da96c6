/* Shared records of libravolt and its callers: one layout for the library,
 * the launcher and every program that links the library. Compiles as C11 and
 * as C++. */
#ifndef RV_STRUCTS_H
#define RV_STRUCTS_H

#include <stdint.h>

/* The context names SDL's window, renderer and texture types; only the
 * library calls SDL. */
#include <SDL_render.h>

/* RV_API marks a function of the C ABI: C linkage and an export mark, since
 * the library is built with hidden visibility. RV_API_DATA declares an
 * exported object. */
#ifdef __cplusplus
#define RV_API extern "C" __attribute__((visibility("default")))
#define RV_API_DATA extern "C" __attribute__((visibility("default")))
#else
#define RV_API __attribute__((visibility("default")))
#define RV_API_DATA extern __attribute__((visibility("default")))
#endif

/// A point or direction in world units (one unit is one pixel); y points up.
typedef struct RV_vector_2 {
    double x; ///< horizontal component, positive to the right
    double y; ///< vertical component, positive upwards
} RV_vector_2;

/// Bit masks of RV_shape.flags; the other fourteen bits are the caller's.
enum {
    RV_SHAPE_IS_STATIC = 1,    ///< set by the caller: the motion step leaves the pose alone
    RV_SHAPE_IS_COLLIDING = 2, ///< set by a tick on every shape that overlapped another
};

/// A convex polygon: local points, its pose and its motion. Allocated by
/// RV_new_shape and never freed; callers read and write the fields directly.
typedef struct RV_shape {
    /// Local points, before scaling, clockwise when y points up; point_count
    /// entries. A caller may replace the array with one it keeps alive.
    RV_vector_2* points;
    /// World points written by every RV_tick; a separate array with at least
    /// point_count entries. Unset until the first tick.
    RV_vector_2* transformed_points;
    uint16_t point_count;   ///< entries used in both arrays; 4 by default
    RV_vector_2 scale;      ///< per-axis factors applied before rotation; (1, 1)
    RV_vector_2 position;   ///< world position of the local origin, the centre of rotation
    RV_vector_2 velocity;   ///< world units per second
    double angle;           ///< radians, counter-clockwise, never wrapped
    double angular_veclocity;  ///< radians per second, counter-clockwise, constant
    double mass;               ///< carried for the caller; the library never reads it
    double moment_of_intertia; ///< carried for the caller; the library never reads it
    /// Carried for the caller; the library never calls it.
    void (*tick_transform_function)(RV_vector_2, double);
    /// Carried for the caller; the library never calls it.
    void (*tick_points_function)(RV_vector_2*, uint16_t);
    uint16_t flags; ///< RV_SHAPE_IS_STATIC, RV_SHAPE_IS_COLLIDING and caller bits
} RV_shape;

/// Result of project_points, returned by value. When penetration is 0.0 the
/// other fields carry no meaning.
typedef struct projected_points_data {
    /// Overlap depth in world units along the reference edge's normal; 0.0
    /// for shapes that are apart or only touch.
    double penetration;
    /// Where the shapes touch, midway between their surfaces, in world
    /// units: the incident edge is clipped to the reference edge's side
    /// planes, each clipped end is moved halfway back to the reference face
    /// along its normal, and the point is the moved end that lies behind the
    /// face, or the middle of both when both (or neither) do. A corner
    /// against a face gives that corner's point; two faces, the middle of
    /// their overlap. An incident edge wholly beyond one side plane gives
    /// that end of the reference edge.
    RV_vector_2 contact_point;
    /// Reference edge: from point r to point (r + 1) mod point_count of reference_shape.
    int reference_line_index;
    /// Incident edge of incident_shape, by the same rule.
    int incident_line_index;
    RV_shape* reference_shape; ///< borrowed: the argument that owns the reference edge
    RV_shape* incident_shape;  ///< borrowed: the other argument
} projected_points_data;

/// An ordered list of shapes and the gravity acting on them. Allocated by
/// RV_new_scene and never freed.
typedef struct RV_scene {
    /// Caller-owned array of at least shape_count shape pointers; each tick
    /// visits them in index order. Null while shape_count is 0.
    RV_shape** shapes;
    uint16_t shape_count; ///< entries of shapes in use
    RV_vector_2 gravity;  ///< world units per second squared; (0, -300)
} RV_scene;

/// SDL objects and sizes of the debug picture; owned by the context, never destroyed.
typedef struct RV_SDL {
    uint16_t width;       ///< pixels of the window, texture and frame buffer: 500
    uint16_t height;      ///< 500
    uint16_t half_width;  ///< width >> 1: the column of world x = 0
    uint16_t half_height; ///< height >> 1: puts world y = 0 at mid-height
    SDL_Window* window;   ///< the debug window, null until RV_init succeeds
    SDL_Renderer* renderer;             ///< the window's renderer
    SDL_Texture* frame_buffer_texture;  ///< streaming BGRA8888 texture, width x height
    /// width x height pixels (BGRA8888 values), rows top to bottom; the pixel
    /// in column c of row r is element r * width + c. Null until RV_init.
    uint32_t* frame_buffer;
} RV_SDL;

/// The library's one debug context; reach it through RV_get_context.
typedef struct RV_context {
    uint16_t flags;     ///< 0 after RV_init; unused
    RV_SDL sdl;         ///< the window, its renderer, texture and frame buffer
    uint8_t is_running; ///< 1 after a successful RV_init; 0 once the window was closed
} RV_context;

#endif /* RV_STRUCTS_H */
