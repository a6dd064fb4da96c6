// libravolt: a two-dimensional physics core for convex polygons with its own
// software debug renderer. One source file, in the order of the system: the
// debug context, the records, line drawing, the collision query, the tick,
// the frame presentation and the window.

#define RV_MATH_IMPLEMENTATION
#include "RV_math.h"

#include "RV_functions.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- Debug context ----

// Zero until RV_init: sizes 0, pointers null, is_running 0.
RV_API_DATA RV_context context;
RV_context context = {};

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
    return scene;
}

// ---- Frame buffer drawing ----

// World point to frame buffer pixel. The column is screen_x truncated and the
// index is formed in integers: truncating screen_x + row * width as one
// double would round a screen_x just below a whole number up, one column to
// the right, or at the right edge into the next row.
static void plot_point(RV_vector_2 point, uint32_t color) {
    const RV_SDL& sdl = context.sdl;
    double screen_x = static_cast<double>(sdl.half_width) + point.x;
    double screen_y = static_cast<double>(sdl.half_height) + point.y;
    // Written so that NaN fails every test; it also keeps the conversions
    // below inside the int range.
    if (!(screen_x >= 0.0 && screen_x < sdl.width && screen_y >= 0.0 && screen_y < sdl.height)) {
        return;
    }
    int row = static_cast<int>(static_cast<double>(sdl.height) - screen_y);
    int column = static_cast<int>(screen_x);
    std::size_t index = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * sdl.width;
    // row is height when screen_y is 0 or nearly so: past the end, dropped.
    if (sdl.frame_buffer != nullptr && index < static_cast<std::size_t>(sdl.width) * sdl.height) {
        sdl.frame_buffer[index] = color;
    }
}

RV_API void draw_line(RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    if (context.sdl.frame_buffer == nullptr) {
        return;  // nothing could be written
    }
    double length = distance_2(point_a, point_b);
    // NaN, infinite and lengths of 2^31 or more give no samples; the test
    // also keeps the conversion to int defined.
    if (!(length < 2147483648.0)) {
        return;
    }
    int num_pixels = static_cast<int>(length);
    for (int i = 0; i < num_pixels; i++) {
        double t = static_cast<double>(i) / static_cast<double>(num_pixels);
        plot_point(vector_2_lerp(point_a, point_b, t), color);
    }
}

// ---- Collision query ----

// Plan:
//  1. For every edge of shape_a, then of shape_b, project all points of both
//     shapes onto the edge's normal. An edge whose two intervals do not meet
//     separates the shapes: return 0.0 at once, drawing nothing.
//  2. Otherwise the overlap along that edge (in world units) is a candidate
//     reference edge if its normal faces the other shape's position; the
//     strictly smallest overlap wins, so on a tie the edge seen first stays.
//  3. No edge separated and none faced the other shape (same positions, a
//     shape against itself): fall back to the strictly smallest overlap
//     without the direction test. If not even that exists (no edges, or
//     non-finite geometry), report no contact.
//  4. Draw the reference normal, then pick the incident edge: the edge of the
//     other shape whose normal points most nearly against it, drawing each
//     of its normals on the way.

static RV_vector_2 edge_normal(RV_vector_2 from, RV_vector_2 to) {
    return v2_normalize(v2_rotate_90(v2_ew_sub(from, to)));
}

static RV_vector_2 edge_end(const RV_shape* shape, int index) {
    return shape->transformed_points[(index + 1) % shape->point_count];
}

namespace {
struct reference_candidate {
    double overlap;
    RV_vector_2 normal;
    int index;
    RV_shape* owner;
    RV_shape* other;
};
}  // namespace

// Examines the edges of owner against other; false when one separates them.
static bool examine_edges(RV_shape* owner, RV_shape* other, const RV_shape* shape_a, const RV_shape* shape_b,
                          reference_candidate* facing, reference_candidate* any) {
    RV_vector_2 direction = v2_ew_sub(other->position, owner->position);
    for (int i = 0; i < owner->point_count; i++) {
        RV_vector_2 p = owner->transformed_points[i];
        RV_vector_2 q = edge_end(owner, i);
        RV_vector_2 line_normal = edge_normal(p, q);

        double a_min = INFINITY, a_max = -INFINITY;
        double b_min = INFINITY, b_max = -INFINITY;
        // Strict comparisons: a NaN projection changes no extent.
        for (int j = 0; j < shape_a->point_count; j++) {
            double value = project_along_vectors_normal(p, q, shape_a->transformed_points[j]);
            if (a_min > value) a_min = value;
            if (value > a_max) a_max = value;
        }
        for (int j = 0; j < shape_b->point_count; j++) {
            double value = project_along_vectors_normal(p, q, shape_b->transformed_points[j]);
            if (b_min > value) b_min = value;
            if (value > b_max) b_max = value;
        }
        if (!(a_max >= b_min && b_max >= a_min)) {
            return false;
        }
        double overlap = distance_2(p, q) * (std::fmin(a_max, b_max) - std::fmax(a_min, b_min));
        if (v2_dot(direction, line_normal) > 0 && facing->overlap > overlap) {
            *facing = {overlap, line_normal, i, owner, other};
        }
        if (any->overlap > overlap) {
            *any = {overlap, line_normal, i, owner, other};
        }
    }
    return true;
}

RV_API projected_points_data project_points(RV_shape* shape_a, RV_shape* shape_b) {
    projected_points_data result = {};
    reference_candidate facing = {INFINITY, {0, 0}, 0, nullptr, nullptr};
    reference_candidate any = facing;

    if (!examine_edges(shape_a, shape_b, shape_a, shape_b, &facing, &any) ||
        !examine_edges(shape_b, shape_a, shape_a, shape_b, &facing, &any)) {
        return result;  // separated: penetration 0.0
    }
    const reference_candidate* reference = facing.owner != nullptr ? &facing : &any;
    if (reference->owner == nullptr) {
        return result;  // no edge at all, or no finite overlap
    }
    result.penetration = reference->overlap;
    result.reference_line_index = reference->index;
    result.reference_shape = reference->owner;
    result.incident_shape = reference->other;

    const RV_shape* r = reference->owner;
    RV_vector_2 middle = vector_2_lerp(r->transformed_points[reference->index], edge_end(r, reference->index), 0.5);
    draw_line(middle, v2_ew_add(middle, v2_mul(reference->normal, 40.0)), 0x22ffffff);

    const RV_shape* incident = reference->other;
    double lowest_dot = INFINITY;
    uint16_t incident_index = 0;
    for (int k = 0; k < incident->point_count; k++) {
        RV_vector_2 line_start = incident->transformed_points[k];
        RV_vector_2 line_end = edge_end(incident, k);
        RV_vector_2 normal = edge_normal(line_start, line_end);
        RV_vector_2 edge_middle = vector_2_lerp(line_start, line_end, 0.5);
        draw_line(edge_middle, v2_ew_add(edge_middle, v2_mul(normal, 40.0)), 0xff22ffff);
        double dot = v2_dot(normal, reference->normal);
        if (lowest_dot > dot) {  // strict: the lowest index wins a tie
            lowest_dot = dot;
            incident_index = static_cast<uint16_t>(k);
        }
    }
    result.incident_line_index = incident_index;
    return result;
}

// ---- Motion step and collision pass ----

// World point of a local point: v2_rot about (0, 0) with cos and sin taken
// once per shape. The subtraction and addition of the zero origin stay, as
// v2_rot has them: adding +0 turns a -0 component into +0.
static RV_vector_2 to_world(RV_vector_2 local, RV_vector_2 scale, double c, double s, RV_vector_2 position) {
    const RV_vector_2 origin = {0.0, 0.0};
    RV_vector_2 v = v2_ew_sub(v2_ew_mul(local, scale), origin);
    RV_vector_2 turned = {c * v.x - v.y * s, s * v.x + c * v.y};
    return v2_ew_add(v2_ew_add(turned, origin), position);
}

static void move_shapes(RV_scene* scene, double deltatime) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape = scene->shapes[i];
        shape->flags = static_cast<uint16_t>(shape->flags & ~RV_SHAPE_IS_COLLIDING);
        if (!(shape->flags & RV_SHAPE_IS_STATIC)) {
            // Semi-implicit Euler: the position moves with the new velocity.
            shape->velocity = v2_ew_add(shape->velocity, v2_mul(scene->gravity, deltatime));
            shape->position = v2_ew_add(shape->position, v2_mul(shape->velocity, deltatime));
            shape->angle = shape->angle + shape->angular_veclocity * deltatime;
        }
        double c = std::cos(shape->angle);
        double s = std::sin(shape->angle);
        for (int j = 0; j < shape->point_count; j++) {
            shape->transformed_points[j] = to_world(shape->points[j], shape->scale, c, s, shape->position);
        }
    }
}

// Plan: every unordered pair once, (1, 0), (2, 0), (2, 1), ..., with the
// later slot as the query's first argument. A nonzero penetration (NaN
// included) flags both shapes; then the penetration line runs from the
// reference edge's midpoint into the reference shape, and the incident edge
// is drawn over it.
static void collide_pairs(RV_scene* scene) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape_1 = scene->shapes[i];
        for (int j = 0; j < i; j++) {
            RV_shape* shape_2 = scene->shapes[j];
            projected_points_data data = project_points(shape_1, shape_2);
            if (data.penetration == 0.0) {
                continue;
            }
            shape_1->flags = static_cast<uint16_t>(shape_1->flags | RV_SHAPE_IS_COLLIDING);
            shape_2->flags = static_cast<uint16_t>(shape_2->flags | RV_SHAPE_IS_COLLIDING);

            const RV_shape* reference = data.reference_shape;
            int i0 = data.reference_line_index;
            RV_vector_2 p0 = reference->transformed_points[i0];
            RV_vector_2 p1 = edge_end(reference, i0);
            RV_vector_2 start = v2_mul(v2_ew_add(p0, p1), 0.5);
            RV_vector_2 edge = v2_ew_sub(p1, p0);
            RV_vector_2 normal = {edge.y, -edge.x};
            double len2 = v2_dot(normal, normal);
            if (len2 > 0) {
                normal = v2_mul(normal, 1.0 / std::sqrt(len2));
                RV_vector_2 end = v2_ew_add(start, v2_mul(normal, data.penetration));
                draw_line(start, end, 0xff5555ff);
                const RV_shape* incident = data.incident_shape;
                int k = data.incident_line_index;
                draw_line(incident->transformed_points[k], edge_end(incident, k), 0xffffffff);
            }
        }
    }
}

RV_API int RV_tick(RV_scene* scene, double deltatime) {
    move_shapes(scene, deltatime);  // stage 1: every shape before any pair
    collide_pairs(scene);           // stage 2
    return 0;
}

// ---- Frame presentation ----

// Plan: plot the vertices on top of this tick's markers, drain the event
// queue, upload the frame buffer through the texture lock row by row at the
// texture's own pitch, copy and present, then clear for the next frame. Only
// objects that exist are used, so a failed RV_init leaves this harmless.
RV_API int RV_render_debug(RV_scene* scene) {
    RV_SDL& sdl = context.sdl;
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        for (int j = 0; j < shape->point_count; j++) {
            plot_point(shape->transformed_points[j], 0xffffffff);
        }
    }

    SDL_Event event;
    while (SDL_PollEvent(&event) > 0) {
        if (event.type == SDL_QUIT) {
            context.is_running = 0;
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
    return &context;
}

// A video driver that shows nothing, chosen by SDL itself because no display
// was found, would run the demo invisibly; only a driver that the user asked
// for (SDL_VIDEODRIVER or its hint) may be headless.
static bool headless_by_accident() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    bool headless = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                                          std::strcmp(driver, "evdev") == 0);
    return headless && (asked == nullptr || asked[0] == '\0');
}

// Undoes a failed RV_init so that no field points at something destroyed,
// and keeps SDL's error text, which the destroy calls may overwrite.
static int fail_init(int step) {
    char reason[256];
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    RV_SDL& sdl = context.sdl;
    if (sdl.frame_buffer_texture != nullptr) SDL_DestroyTexture(sdl.frame_buffer_texture);
    if (sdl.renderer != nullptr) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window != nullptr) SDL_DestroyWindow(sdl.window);
    sdl.frame_buffer_texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    context.is_running = 0;
    SDL_SetError("%s", reason);
    return step;
}

RV_API int RV_init(void) {
    RV_SDL& sdl = context.sdl;
    if (sdl.frame_buffer != nullptr) {
        return RV_INIT_OK;  // already open: a second window would orphan the first
    }
    SDL_Init(0);
    context.flags = 0;
    sdl.width = 500;
    sdl.height = 500;
    sdl.half_width = static_cast<uint16_t>(sdl.width >> 1);
    sdl.half_height = static_cast<uint16_t>(sdl.height >> 1);

    sdl.window = SDL_CreateWindow("RAVOLT DEBUG", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sdl.width,
                                  sdl.height, 0);
    if (sdl.window == nullptr) {
        return fail_init(SDL_WasInit(SDL_INIT_VIDEO) ? RV_INIT_WINDOW : RV_INIT_NO_DISPLAY);
    }
    if (headless_by_accident()) {
        SDL_SetError("no display: SDL fell back to its headless \"%s\" video driver", SDL_GetCurrentVideoDriver());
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
    context.is_running = 1;
    return RV_INIT_OK;
}
