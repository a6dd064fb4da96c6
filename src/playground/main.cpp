// playground: libravolt's scenes to play with. Keys 1 to 4 choose a scene,
// the mouse moves and turns shapes, and the window's title says what the
// collision query found for the pair under the mouse.
// Usage: playground [--paused] [SCENE]

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "playground.h"

static const char usage[] = "usage: playground [--paused] [SCENE 1-4]\n";

static const char hint[] =
    "playground: keys 1-4 choose a scene, space pauses, . steps, r restarts, Escape or q quits; "
    "left-drag moves a shape, the wheel or right-drag turns it\n";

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
        case SDLK_SPACE: return ' ';
        case SDLK_PERIOD:
        case SDLK_KP_PERIOD: return '.';
        case SDLK_r: return 'r';
        case SDLK_q: return 'q';
        case SDLK_ESCAPE: return 27;
        default: return 0;
    }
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

    int init_result = RV_init();
    if (init_result != RV_INIT_OK) {
        std::fprintf(stderr, "playground: could not open the debug window: %s\n", SDL_GetError());
        return 1;
    }
    RV_context* context = RV_get_context();
    std::vector<SDL_Event> events, batch;
    SDL_AddEventWatch(watch_event, &events);

    static playground pg;  // large: a thousand boxes' outlines
    pg.paused = paused;
    playground_start(&pg, first_scene);
    SDL_SetWindowTitle(context->sdl.window, playground_status(&pg, 0, 0).c_str());
    std::fputs(hint, stdout);
    std::fflush(stdout);

    double last = seconds_now(), elapsed = 0;
    double shown_at = last, tick_sum = 0;
    int frames = 0;
    while (context->is_running && !pg.quit) {
        batch.swap(events);
        for (const SDL_Event& event : batch) handle(&pg, event);
        batch.clear();

        playground_frame(&pg, elapsed);
        RV_render_debug(playground_current(&pg));

        double now = seconds_now();
        elapsed = now - last;
        last = now;
        frames++;
        tick_sum += pg.tick_seconds;
        // A title a few times a second: a window manager redraws it each time.
        if (now - shown_at >= 0.25) {
            std::string status = playground_status(&pg, frames / (now - shown_at), 1000 * tick_sum / frames);
            SDL_SetWindowTitle(context->sdl.window, status.c_str());
            shown_at = now;
            frames = 0;
            tick_sum = 0;
        }
        // Paused with nothing held, the picture cannot change until an event
        // comes; a short nap keeps a core free meanwhile.
        if (pg.paused && pg.held < 0) SDL_Delay(4);
    }
    SDL_DelEventWatch(watch_event, &events);
    return 0;
}
