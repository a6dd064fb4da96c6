// libravolt: a two-dimensional physics core for convex polygons with its own
// software debug renderer. The one source file that the compiler is given:
// the exported context and the entry points, in the order of the system.
// Each subsystem is a file of its own beside it, included here; listed
// lowest first, each file includes only files listed before it:
//   switchboard.h        the build switches and the kernel set this processor runs
//   bounds.h             every bound the fast paths decide on, with its proof
//   context.h            the debug context and the written pixel write
//   contact_list.h       a scene's contacts of its latest tick
//   workers.h            the library's own threads, lent to one tick at a time
//   edges.h              small helpers on a shape's edges
//   motion.h             the motion step
//   written_line.h       line drawing as written
//   lanes.h              the fast paths' SIMD vocabulary, one set per target
//   fast_line.h          fast line drawing
//   line_kernel.h        the line kernel of each set, and the one this processor runs
//   written_collision.h  the collision query and pass as written, and the markers
//   fast_query.h         the fast collision query
//   broad_phase.h        the grid that proves pairs apart
//   scene_state.h        each scene's contact list and grid, found by its address
//   queries.h            the shapes at a point, in a box, along a segment
//   shared_pass.h        the pass shared among workers: chunks of slots and their records
//   shared_grid.h        the broad phase's grid built by the workers
//   fast_pass.h          the fast collision pass, and the fast sets' query and pass
//   kernels.h            the query and pass of each set, and those this processor runs
//   shared_tick.h        a tick shared among workers: the stages and the merge
//   window.h             opening the window
//   validation.h         a scene's mistakes in plain words

#define RV_MATH_IMPLEMENTATION
#include "RV_math.h"

#include "RV_contacts.h"
#include "RV_functions.h"
#include "RV_keep_contacts.h"
#include "RV_queries.h"
#include "RV_workers.h"

#include "contact_list.h"
#include "context.h"
#include "kernels.h"
#include "line_kernel.h"
#include "motion.h"
#include "queries.h"
#include "scene_state.h"
#include "shared_tick.h"
#include "validation.h"
#include "workers.h"
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- Debug context ----

// The library's context, exported under its public name as a second name of
// the same object (context.h).
extern "C" {
extern __attribute__((visibility("default"), alias("rv_context"))) RV_context context;
}

// ---- Shape and scene records ----

RV_API RV_shape* RV_new_shape(void) {
    static const RV_vector_2 default_square[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};

    RV_shape* shape = static_cast<RV_shape*>(std::malloc(sizeof(RV_shape)));
    if (shape == nullptr) {
        return nullptr;
    }
    shape->position = {0, 0};
    shape->velocity = {0, 0};
    shape->angle = 0;
    shape->angular_veclocity = 0;
    shape->flags = 0;
    shape->mass = 1;
    shape->moment_of_intertia = 1;
    shape->point_count = 4;
    shape->points = static_cast<RV_vector_2*>(std::malloc(4 * sizeof(RV_vector_2)));
    shape->transformed_points = shape->points == nullptr
                                    ? nullptr
                                    : static_cast<RV_vector_2*>(std::malloc(4 * sizeof(RV_vector_2)));
    // Leave nothing half-built: a caller that gets null owns nothing.
    if (shape->transformed_points == nullptr) {
        std::free(shape->points);
        std::free(shape);
        return nullptr;
    }
    std::memcpy(shape->points, default_square, sizeof default_square);
    shape->scale = {1, 1};
    shape->tick_transform_function = nullptr;
    shape->tick_points_function = nullptr;
    return shape;
}

RV_API RV_scene* RV_new_scene(void) {
    RV_scene* scene = static_cast<RV_scene*>(std::malloc(sizeof(RV_scene)));
    if (scene == nullptr) {
        return nullptr;
    }
    scene->shape_count = 0;
    scene->shapes = nullptr;
    scene->gravity = {0, -300};
    forget_ticks_at(scene);
    return scene;
}

// ---- Line drawing ----

RV_API void draw_line(RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    draw_line_kernel(point_a, point_b, color);
}

// ---- Collision query ----

RV_API projected_points_data project_points(RV_shape* shape_a, RV_shape* shape_b) {
    return collision.query(shape_a, shape_b);
}

// ---- Motion step and collision pass ----

// Everything that a tick keeps is its scene's (scene_state.h), so scenes of
// their own tick side by side on threads while nothing is drawn. A tick
// that holds the library's workers shares its stages among them
// (shared_tick.h), with the same bits.
RV_API int RV_tick(RV_scene* scene, double deltatime) {
    scene_state* state = scene_state_for_tick(scene);
    // Without its state, or with its list left out, a tick still moves, flags
    // and draws; it keeps no list.
    contact_list no_list = {nullptr, 0, 0, true};
    contact_list* contacts = &no_list;
    broad_phase_scratch* grid = nullptr;
    if (state != nullptr) {
        grid = &state->grid;
        if (!state->list_left_out) {
            contacts = &state->contacts;
            begin_contacts(contacts);
        }
        drop_query_grid(*state);  // until this pass has built it anew
    }
    worker_lease workers = lease_for_tick(scene->shape_count);
    if (workers.count <= 1 || !shared_tick(scene, deltatime, contacts, grid, workers)) {
        move_shapes(scene, deltatime);          // stage 1: every shape before any pair
        collision.pass(scene, contacts, grid);  // stage 2: every pair, later slot first
    }
    return_workers(workers);
    if (state != nullptr) state->ticked = true;
    return 0;
}

RV_API void RV_set_workers(int count) {
    set_workers(count);
}

// ---- Contacts of the latest tick ----

RV_API int RV_get_contacts(const RV_scene* scene, RV_contact* out, int capacity) {
    const scene_state* state = scene == nullptr ? nullptr : find_scene_state(scene);
    if (state == nullptr || !state->ticked || state->list_left_out || state->contacts.lost) {
        return -1;
    }
    const contact_list& contacts = state->contacts;
    std::size_t copied = capacity > 0 ? std::min(contacts.count, static_cast<std::size_t>(capacity)) : 0;
    if (copied > 0) {
        std::memcpy(out, contacts.items, copied * sizeof(RV_contact));
    }
    // At most 65535 * 65534 / 2 pairs, below INT_MAX.
    return static_cast<int>(contacts.count);
}

RV_API int RV_keep_contacts(const RV_scene* scene, int keep) {
    if (scene == nullptr) return -1;  // no scene has that address to key a state by
    scene_state* state = scene_state_for_tick(scene);
    if (state == nullptr) return -1;
    if (state->list_left_out != (keep == 0)) {
        state->list_left_out = keep == 0;
        release_contacts(&state->contacts);
        // No tick has filled the list since; the scene's ticks still stand
        // for the queries.
        state->contacts.lost = true;
    }
    return 0;
}

// ---- Queries on the latest tick ----

RV_API int RV_query_point(const RV_scene* scene, RV_vector_2 point, int* slots, int capacity) {
    const scene_state* state = ticked_state(scene);
    return state == nullptr ? -1 : query_point(*state, scene, point, slots, capacity);
}

RV_API int RV_query_box(const RV_scene* scene, RV_vector_2 lower, RV_vector_2 upper, int* slots, int capacity) {
    const scene_state* state = ticked_state(scene);
    return state == nullptr ? -1 : query_box(*state, scene, lower, upper, slots, capacity);
}

RV_API int RV_cast_ray(const RV_scene* scene, RV_vector_2 start, RV_vector_2 end, RV_ray_hit* hits, int capacity) {
    const scene_state* state = ticked_state(scene);
    return state == nullptr ? -1 : cast_ray(*state, scene, start, end, hits, capacity);
}

// ---- Frame presentation ----

// Plan: plot the vertices on top of this tick's markers, drain the event
// queue, upload the frame buffer through the texture lock row by row at the
// texture's own pitch, copy and present, then clear for the next frame. Only
// objects that exist are used, so a failed RV_init leaves this harmless.
RV_API int RV_render_debug(RV_scene* scene) {
    RV_SDL& sdl = rv_context.sdl;
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        for (int j = 0; j < shape->point_count; j++) {
            plot_point(shape->transformed_points[j], 0xffffffff);
        }
    }

    SDL_Event event;
    while (SDL_PollEvent(&event) > 0) {
        if (event.type == SDL_QUIT) {
            rv_context.is_running = 0;
        }
    }

    std::size_t row_bytes = static_cast<std::size_t>(sdl.width) * 4;
    if (sdl.frame_buffer_texture != nullptr) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(sdl.frame_buffer_texture, nullptr, &pixels, &pitch) == 0) {
            if (sdl.frame_buffer != nullptr) {
                if (static_cast<std::size_t>(pitch) == row_bytes) {
                    std::memcpy(pixels, sdl.frame_buffer, row_bytes * sdl.height);
                } else {
                    for (int r = 0; r < sdl.height; r++) {
                        std::memcpy(static_cast<unsigned char*>(pixels) + static_cast<std::size_t>(r) * pitch,
                                    sdl.frame_buffer + static_cast<std::size_t>(r) * sdl.width, row_bytes);
                    }
                }
            }
            SDL_UnlockTexture(sdl.frame_buffer_texture);
        }
    }
    if (sdl.renderer != nullptr) {
        SDL_RenderCopy(sdl.renderer, sdl.frame_buffer_texture, nullptr, nullptr);
        SDL_RenderPresent(sdl.renderer);
    }

    if (sdl.frame_buffer != nullptr) {
        std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
        for (std::size_t p = 0; p < pixel_count; p++) {
            sdl.frame_buffer[p] = 0x333333ff;
        }
    }
    return 0;
}

// ---- Debug context and window ----

RV_API RV_context* RV_get_context(void) {
    return &rv_context;
}

RV_API int RV_init(void) {
    RV_SDL& sdl = rv_context.sdl;
    if (sdl.frame_buffer != nullptr) {
        return RV_INIT_OK;  // already open: a second window would orphan the first
    }
    SDL_Init(0);
    rv_context.flags = 0;
    sdl.width = 500;
    sdl.height = 500;
    sdl.half_width = static_cast<uint16_t>(sdl.width >> 1);
    sdl.half_height = static_cast<uint16_t>(sdl.height >> 1);

    sdl.window = SDL_CreateWindow("RAVOLT DEBUG", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sdl.width,
                                  sdl.height, 0);
    if (sdl.window == nullptr) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            return fail_init(RV_INIT_WINDOW);
        }
        set_no_display_error(sdl_reason());
        return fail_init(RV_INIT_NO_DISPLAY);
    }
    if (headless_by_accident()) {
        char reason[64];
        SDL_snprintf(reason, sizeof reason, "SDL fell back to its headless \"%s\" driver", SDL_GetCurrentVideoDriver());
        set_no_display_error(reason);
        return fail_init(RV_INIT_NO_DISPLAY);
    }
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
    if (sdl.renderer == nullptr) {
        // Machines without a GPU still get a picture.
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdl.renderer == nullptr) {
        return fail_init(RV_INIT_RENDERER);
    }
    sdl.frame_buffer_texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_BGRA8888, SDL_TEXTUREACCESS_STREAMING,
                                                 sdl.width, sdl.height);
    if (sdl.frame_buffer_texture == nullptr) {
        return fail_init(RV_INIT_TEXTURE);
    }
    std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
    uint32_t* frame_buffer = static_cast<uint32_t*>(std::malloc(pixel_count * 4));
    if (frame_buffer == nullptr) {
        SDL_OutOfMemory();
        return fail_init(RV_INIT_FRAME_BUFFER);
    }
    // The first frame shows the background, not whatever the block held.
    for (std::size_t p = 0; p < pixel_count; p++) {
        frame_buffer[p] = 0x333333ff;
    }
    sdl.frame_buffer = frame_buffer;
    rv_context.is_running = 1;
    return RV_INIT_OK;
}

// ---- Scene validation ----

RV_API int RV_validate_scene(const RV_scene* scene, char* message, size_t size) {
    return validate_scene(scene, message, size);
}
