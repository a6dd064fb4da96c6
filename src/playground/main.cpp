// playground: libravolt's scenes to play with. Keys 1 to 5 choose a scene,
// the mouse moves, turns and adds shapes, and the text in the picture's
// corner (and the window's title) says what the collision query found for
// the pair under the mouse.
// Usage: playground [--paused] [SCENE]

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "playground.h"
#include "quiet_init.h"

static const char usage[] = "usage: playground [--paused] [SCENE 1-5]\n";

static const char hint[] =
    "playground: keys 1-5 choose a scene, space pauses, . steps, r restarts, Escape or q quits, h shows the keys; "
    "left-drag moves a shape, the wheel or right-drag turns it, a click on empty space adds one (b, t, n choose "
    "which) and Delete removes the one under the mouse; o, c and i toggle the outlines, the contact crosses and "
    "the text; y starts the ray tool, with which a left-drag casts a ray\n";

// RV_render_debug drains SDL's event queue itself, so the playground takes
// its input through an event watch: SDL calls it for every event as the
// event is queued, during the render's own polling. A key press or a wheel
// notch that comes and goes between two frames is seen too, which polling
// the keyboard and mouse state before the render would miss.
static int SDLCALL watch_event(void* data, SDL_Event* event) {
    switch (event->type) {
        case SDL_KEYDOWN:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_WINDOWEVENT: static_cast<std::vector<SDL_Event>*>(data)->push_back(*event); break;
        default: break;
    }
    return 0;
}

// The centre of a window pixel in world units: the picture maps one pixel
// to one unit, with the origin at its centre and y up.
static RV_vector_2 world_point(int x, int y) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    return {x - static_cast<double>(sdl.half_width) + 0.5, static_cast<double>(sdl.half_height) - y - 0.5};
}

static int key_of(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
        case SDLK_1:
        case SDLK_KP_1: return '1';
        case SDLK_2:
        case SDLK_KP_2: return '2';
        case SDLK_3:
        case SDLK_KP_3: return '3';
        case SDLK_4:
        case SDLK_KP_4: return '4';
        case SDLK_5:
        case SDLK_KP_5: return '5';
        case SDLK_SPACE: return ' ';
        case SDLK_PERIOD:
        case SDLK_KP_PERIOD: return '.';
        case SDLK_DELETE: return kDeleteKey;
        case SDLK_ESCAPE: return 27;
        default: break;
    }
    // The letters the playground knows, wherever the keyboard layout puts them.
    SDL_Keycode sym = key.keysym.sym;
    return sym < 128 && std::strchr("rqbtnociyh", static_cast<int>(sym)) != nullptr ? static_cast<int>(sym) : 0;
}

static void handle(playground* pg, const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            int key = key_of(event.key);
            // Held down, only "." repeats: a step per repeat.
            if (key != 0 && (!event.key.repeat || key == '.')) playground_key(pg, key);
            break;
        }
        case SDL_MOUSEMOTION: playground_mouse_move(pg, world_point(event.motion.x, event.motion.y)); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = event.button.button == SDL_BUTTON_LEFT ? 1 : event.button.button == SDL_BUTTON_RIGHT ? 3 : 0;
            playground_mouse_button(pg, button, event.type == SDL_MOUSEBUTTONDOWN,
                                    world_point(event.button.x, event.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            playground_wheel(pg, notches);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) playground_mouse_leave(pg);
            break;
        default: break;
    }
}

static double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

static void sleep_until(double when) {
    timespec until;
    until.tv_sec = static_cast<time_t>(when);
    until.tv_nsec = static_cast<long>((when - static_cast<double>(until.tv_sec)) * 1e9);
    if (until.tv_nsec > 999999999) until.tv_nsec = 999999999;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

namespace {
// How the loop keeps to the display's pace: with vsync, SDL_RenderPresent
// waits for the display itself; without it, the loop waits out the rest of
// each frame.
struct frame_pacing {
    bool vsync;
    double period;  // seconds a frame
};
}  // namespace

constexpr double kFallbackPeriod = 1.0 / 60.0;

static frame_pacing pacing_of(const RV_SDL& sdl) {
    SDL_RendererInfo info;
    bool vsync = SDL_GetRendererInfo(sdl.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_DisplayMode mode;
    double period = kFallbackPeriod;
    if (vsync && SDL_GetWindowDisplayMode(sdl.window, &mode) == 0 && mode.refresh_rate > 0) {
        period = 1.0 / mode.refresh_rate;
    }
    return {vsync, period};
}

namespace {
// The picture last presented, as the frame buffer held it before
// RV_render_debug plotted the vertices, and the world points that it plotted
// them from.
struct shown_picture {
    std::vector<uint32_t> pixels;
    std::vector<RV_vector_2> points, scratch;
    bool stale = true;  // nothing shown yet, or the window must be drawn again
};
}  // namespace

// Whether this frame would present the very picture on the screen; if not,
// it becomes the one shown. A still scene then presents only when its text
// changes, a few times a second, which leaves a renderer that draws on the
// processor (Mesa's llvmpipe, without a GPU) next to nothing to do.
static bool shows_the_same(shown_picture* shown, const RV_SDL& sdl, const RV_scene* scene) {
    shown->scratch.clear();
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        shown->scratch.insert(shown->scratch.end(), shape->transformed_points,
                              shape->transformed_points + shape->point_count);
    }
    const std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
    bool same =
        !shown->stale && shown->pixels.size() == pixel_count && shown->points.size() == shown->scratch.size() &&
        std::memcmp(shown->pixels.data(), sdl.frame_buffer, pixel_count * sizeof(uint32_t)) == 0 &&
        std::memcmp(shown->points.data(), shown->scratch.data(), shown->scratch.size() * sizeof(RV_vector_2)) == 0;
    if (!same) {
        shown->pixels.assign(sdl.frame_buffer, sdl.frame_buffer + pixel_count);
        shown->points.swap(shown->scratch);
        shown->stale = false;
    }
    return same;
}

// What RV_render_debug does but for the picture: the frame buffer cleared for
// the next frame and the event queue drained (the event watch sees each event
// as it is queued).
static void skip_presenting(playground* pg, const RV_SDL& sdl) {
    std::fill(sdl.frame_buffer, sdl.frame_buffer + static_cast<std::size_t>(sdl.width) * sdl.height, kBackgroundColour);
    SDL_Event event;
    while (SDL_PollEvent(&event) > 0) {
        if (event.type == SDL_QUIT) pg->quit = true;
    }
}

int main(int argc, char** argv) {
    int first_scene = 1;
    bool paused = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--paused") == 0) {
            paused = true;
        } else if (argv[i][0] >= '1' && argv[i][0] <= '0' + kPlaygroundScenes && argv[i][1] == '\0') {
            first_scene = argv[i][0] - '0';
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }

    // Presents at the display's pace where the renderer can; set before the
    // library creates its renderer.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    int init_result = rv_init_quietly();
    if (init_result != RV_INIT_OK) {
        const char* reason = SDL_GetError();
        std::fprintf(stderr, "playground: could not open the debug window: %s\n",
                     reason != nullptr && reason[0] != '\0' ? reason : "out of memory");
        return 1;
    }
    RV_context* context = RV_get_context();
    const frame_pacing pacing = pacing_of(context->sdl);
    std::vector<SDL_Event> events, batch;
    SDL_AddEventWatch(watch_event, &events);

    static playground pg;  // large: a thousand boxes and a picture's scratch
    pg.paused = paused;
    playground_start(&pg, first_scene);
    SDL_SetWindowTitle(context->sdl.window, playground_status(&pg, 0, 0).c_str());
    std::fputs(hint, stdout);
    std::fflush(stdout);

    double last = seconds_now(), elapsed = 0;
    double shown_at = last, tick_sum = 0, shown_fps = 0, shown_tick_ms = 0;
    int frames = 0;
    shown_picture shown;
    while (context->is_running && !pg.quit) {
        batch.swap(events);
        for (const SDL_Event& event : batch) {
            handle(&pg, event);
            if (event.type == SDL_WINDOWEVENT &&
                (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED)) {
                shown.stale = true;
            }
        }
        batch.clear();

        playground_frame(&pg, elapsed);
        playground_draw_text(playground_text(&pg, shown_fps, shown_tick_ms));
        if (shows_the_same(&shown, context->sdl, playground_current(&pg))) {
            skip_presenting(&pg, context->sdl);
        } else {
            RV_render_debug(playground_current(&pg));
        }

        // Where vsync held the present back, the frame is over; where it did
        // not (no vsync, or a driver that ignores it), the rest of the frame
        // is waited out here, so a still scene leaves the processor alone.
        double presented = seconds_now();
        if (!pacing.vsync || presented - last < pacing.period / 2) sleep_until(last + pacing.period);

        double now = seconds_now();
        elapsed = now - last;
        last = now;
        frames++;
        tick_sum += pg.tick_seconds;
        // The figures a few times a second: a window manager redraws the
        // title each time, and digits that change every frame cannot be read.
        if (now - shown_at >= 0.25) {
            shown_fps = frames / (now - shown_at);
            shown_tick_ms = 1000 * tick_sum / frames;
            SDL_SetWindowTitle(context->sdl.window, playground_status(&pg, shown_fps, shown_tick_ms).c_str());
            shown_at = now;
            frames = 0;
            tick_sum = 0;
        }
    }
    SDL_DelEventWatch(watch_event, &events);
    return 0;
}
