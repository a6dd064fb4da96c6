// capture-frames: runs the demo scene headless at a fixed time step and
// writes chosen frames of the debug picture, as presented, to PNG files.

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_capture.h"

static const char usage[] =
    "usage: capture-frames [--step SECONDS] [--out DIRECTORY] FRAMES...\n"
    "  Runs the demo scene headless and writes DIRECTORY/frame-NNNN.png for\n"
    "  every chosen frame. Frame 0 is the first tick, with step 0 as in the\n"
    "  launcher; frame n shows the scene at n * SECONDS.\n"
    "  FRAMES: N, FIRST-LAST or FIRST-LAST/EVERY. Defaults: --step 0.0166666\n"
    "  (1/60), --out the current directory.\n";

namespace {
struct frame_range {
    long first;
    long last;
    long every;
};
}  // namespace

// Parses N, FIRST-LAST or FIRST-LAST/EVERY; false on anything else.
static bool parse_range(const char* text, frame_range* range) {
    char* end = nullptr;
    errno = 0;
    range->first = std::strtol(text, &end, 10);
    range->last = range->first;
    range->every = 1;
    if (end == text || range->first < 0) return false;
    if (*end == '-') {
        const char* from = end + 1;
        range->last = std::strtol(from, &end, 10);
        if (end == from || range->last < range->first) return false;
    }
    if (*end == '/') {
        const char* from = end + 1;
        range->every = std::strtol(from, &end, 10);
        if (end == from || range->every < 1) return false;
    }
    return *end == '\0' && errno == 0;
}

static bool wanted(const std::vector<frame_range>& ranges, long frame) {
    for (const frame_range& r : ranges) {
        if (frame >= r.first && frame <= r.last && (frame - r.first) % r.every == 0) return true;
    }
    return false;
}

int main(int argc, char** argv) {
    double step = 1.0 / 60.0;
    std::string directory = ".";
    std::vector<frame_range> ranges;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if ((arg == "--step" || arg == "--out") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--out") {
                directory = value;
                continue;
            }
            char* end = nullptr;
            step = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(step > 0.0)) {
                std::fprintf(stderr, "capture-frames: bad step \"%s\"\n%s", value, usage);
                return 2;
            }
            continue;
        }
        frame_range range;
        if (!parse_range(argv[i], &range)) {
            std::fprintf(stderr, "capture-frames: bad argument \"%s\"\n%s", argv[i], usage);
            return 2;
        }
        ranges.push_back(range);
    }
    if (ranges.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    long last = 0;
    for (const frame_range& r : ranges) last = r.last > last ? r.last : last;

    capture_use_headless_sdl();
    int init_result = RV_init();
    if (init_result != RV_INIT_OK) {
        std::fprintf(stderr, "capture-frames: RV_init failed (%d): %s\n", init_result, SDL_GetError());
        return 1;
    }
    RV_scene* scene = capture_demo_scene();
    if (scene == nullptr) {
        std::fprintf(stderr, "capture-frames: out of memory\n");
        return 1;
    }
    const RV_SDL& sdl = RV_get_context()->sdl;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(sdl.width) * sdl.height);

    for (long frame = 0; frame <= last; frame++) {
        RV_tick(scene, frame == 0 ? 0.0 : step);
        RV_render_debug(scene);
        if (!wanted(ranges, frame)) continue;
        bool contact = (scene->shapes[0]->flags & RV_SHAPE_IS_COLLIDING) != 0;
        if (capture_presented(pixels.data()) != 0) {
            std::fprintf(stderr, "capture-frames: could not read the picture: %s\n", SDL_GetError());
            return 1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04ld.png", frame);
        std::string path = directory + name;
        if (capture_write_png(path.c_str(), pixels.data(), sdl.width, sdl.height) != 0) return 1;
        std::printf("%s t=%.3f%s\n", path.c_str(), static_cast<double>(frame) * step, contact ? " contact" : "");
    }
    return 0;
}
