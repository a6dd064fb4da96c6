// Ticks shared among the library's workers (RV_set_workers): at every count
// from 1 to 16, every world point, flag, contact and its place in the list,
// every answer to a query after the tick and every pixel are those of one
// thread. The scenes are the golden ones, tiled until they are large enough
// to be shared, and random ones with shapes that the grid cannot place and
// crowds that overflow its pairs; drawing on and off. Also: scenes ticked
// side by side on threads while the workers are set, a child made by fork,
// threads that cannot be started, and threads that sleep between ticks.
// Built with ThreadSanitizer in CI as well.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "RV_queries.h"
#include "RV_workers.h"
#include "golden/golden_scenes.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define RAVOLT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define RAVOLT_SANITIZED 1
#endif
#endif
#ifndef RAVOLT_SANITIZED
#define RAVOLT_SANITIZED 0
#endif

namespace {

// The counts every scene is ticked at; under a sanitizer, fewer.
std::vector<int> worker_counts() {
    if (RAVOLT_SANITIZED) return {1, 2, 3, 4, 7, 8, 16};
    std::vector<int> counts;
    for (int count = 1; count <= 16; count++) counts.push_back(count);
    return counts;
}

// The picture for the whole program: drawing is on where a test lets the
// frame buffer be, off where it hides it, as the benchmarks do.
uint32_t* picture() {
    static uint32_t* frame = [] {
        EXPECT_EQ(RV_init(), RV_INIT_OK) << SDL_GetError();
        return RV_get_context()->sdl.frame_buffer;
    }();
    return frame;
}

void set_drawing(bool on) { RV_get_context()->sdl.frame_buffer = on ? picture() : nullptr; }

// A copy of a shape, with points of its own, moved by offset.
RV_shape* copy_of(const RV_shape* shape, RV_vector_2 offset) {
    RV_shape* copy = RV_new_shape();
    RV_vector_2* points = new RV_vector_2[shape->point_count];
    RV_vector_2* world = new RV_vector_2[shape->point_count];
    std::copy(shape->points, shape->points + shape->point_count, points);
    *copy = *shape;
    copy->points = points;
    copy->transformed_points = world;
    copy->position = {shape->position.x + offset.x, shape->position.y + offset.y};
    return copy;
}

// copies of a scene's shapes, each copy moved along a grid of steps, so
// that copies meet where the shapes are larger than a step.
RV_scene* tiled(const RV_scene* scene, int copies, double step) {
    std::vector<RV_shape*> shapes;
    for (int t = 0; t < copies; t++) {
        RV_vector_2 offset = {step * (t % 8 - 4), step * (t / 8 - 4)};
        for (int i = 0; i < scene->shape_count; i++) shapes.push_back(copy_of(scene->shapes[i], offset));
    }
    RV_scene* out = golden::scene_of(shapes);
    out->gravity = scene->gravity;
    return out;
}

// The queries' answers about a few places of the scene.
void mix_queries(golden::run_hash* h, const RV_scene* scene) {
    golden::mix_queries(h, scene, 97, 25, {150, 40});
}

// A scene made anew ticks on count workers; its hash after every tick.
uint64_t run_at(int count, RV_scene* (*make)(), int ticks, bool drawing) {
    RV_set_workers(count);
    set_drawing(drawing);
    RV_scene* scene = make();
    golden::run_hash h;
    for (int t = 1; t <= ticks; t++) {
        RV_tick(scene, 1.0 / 60.0);
        // The picture every fourth tick and after the last, with the
        // markers of the ticks since over each other, and then cleared.
        bool picture_now = t % 4 == 0 || t == ticks;
        uint32_t* frame = RV_get_context()->sdl.frame_buffer;
        if (!picture_now) RV_get_context()->sdl.frame_buffer = nullptr;
        golden::mix_tick(&h, scene);
        RV_get_context()->sdl.frame_buffer = frame;
        mix_queries(&h, scene);
        if (picture_now) RV_render_debug(scene);
    }
    RV_set_workers(1);
    set_drawing(true);
    return h.value;
}

// Every count against one, drawing on and off.
void expect_every_count_alike(RV_scene* (*make)(), int ticks) {
    for (bool drawing : {true, false}) {
        SCOPED_TRACE(drawing ? "drawing on" : "drawing off");
        uint64_t alone = run_at(1, make, ticks, drawing);
        for (int count : worker_counts()) {
            SCOPED_TRACE(count);
            EXPECT_EQ(run_at(count, make, ticks, drawing), alone);
        }
    }
}

struct tiled_case {
    const char* name;
    RV_scene* (*make)();
};

// The golden scenes tiled to 400 slots and more, each copy about as far
// from the next as the scene is wide.
const tiled_case tiled_cases[] = {
    {"demo", [] { return tiled(golden::demo(), 200, 400); }},
    {"spinning boxes", [] { return tiled(golden::spinning_boxes(), 8, 110); }},
    {"stack of polygons", [] { return tiled(golden::stack_of_polygons(), 64, 400); }},
    {"slivers", [] { return tiled(golden::slivers(), 48, 230); }},
    {"scales 1e-150 to 1e150", [] { return tiled(golden::scales(), 24, 40); }},
    // Past 4096 contacts a tick: the workers merge the contact list.
    {"scales, merged on the workers", [] { return tiled(golden::scales(), 32, 40); }},
};

// The count set does not change a small scene's bits: the golden scenes
// keep their hashes.
TEST(Workers, GoldenScenesKeepTheirHashes) {
    picture();
    for (int count : RAVOLT_SANITIZED ? std::vector<int>{16} : std::vector<int>{2, 16}) {
        RV_set_workers(count);
        for (const golden::scene_case& c : golden::cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(golden::run(c.make(), c.ticks, 1.0 / 60.0), c.expected);
        }
    }
    RV_set_workers(1);
}

TEST(Workers, TiledGoldenScenesAtEveryCount) {
    picture();
    for (const tiled_case& c : tiled_cases) {
        SCOPED_TRACE(c.name);
        expect_every_count_alike(c.make, RAVOLT_SANITIZED ? 4 : 12);
    }
}

// Random shapes of 3 to 12 points, some static, spread so that about a
// contact and a half falls on each; among them shapes that the grid cannot
// place (not convex, huge, non-finite) and a crowd, of more pairs a slot
// than the grid files.
RV_scene* random_scene() {
    rng r = {0xc0de5};
    std::vector<RV_shape*> shapes;
    const int count = 520;
    for (int k = 0; k < count; k++) {
        int n = 3 + static_cast<int>(next(&r) % 10);
        RV_shape* s = golden::polygon(n);
        double size = uniform(&r, 3, 12);
        s->scale = {size * uniform(&r, 0.5, 1.5), size};
        bool crowd = k % 7 == 3;
        double spread = crowd ? 20 : 260;
        s->position = {uniform(&r, -spread, spread), uniform(&r, -spread, spread)};
        s->angle = uniform(&r, -3.2, 3.2);
        s->angular_veclocity = uniform(&r, -6, 6);
        s->velocity = {uniform(&r, -30, 30), uniform(&r, -30, 30)};
        if (next(&r) % 9 == 0) s->flags = RV_SHAPE_IS_STATIC;
        switch (k % 101) {
        case 17: s->points[1] = {0, 0}; break;                  // not convex
        case 42: s->scale = {1e200, 1e200}; break;              // beyond the grid's coordinates
        case 77: s->position = {NAN, 0}; break;                 // not finite
        case 90: s->scale = {400, 0.5}; break;                  // a sliver across many cells
        }
        shapes.push_back(s);
    }
    RV_scene* scene = golden::scene_of(shapes);
    scene->gravity = {0, -40};
    return scene;
}

TEST(Workers, RandomScenesAtEveryCount) {
    picture();
    expect_every_count_alike(random_scene, RAVOLT_SANITIZED ? 3 : 8);
}

// A shape in two slots is moved twice in a row on one thread: a tick that
// finds one runs on one thread, with the same bits.
TEST(Workers, AShapeInTwoSlotsTicksAsOnOneThread) {
    picture();
    auto make = [] {
        RV_scene* scene = tiled_cases[1].make();
        scene->shapes[300] = scene->shapes[7];
        return scene;
    };
    for (bool drawing : {true, false}) {
        uint64_t alone = run_at(1, make, 6, drawing);
        for (int count : {2, 8}) EXPECT_EQ(run_at(count, make, 6, drawing), alone) << count << drawing;
    }
}

// Scenes ticked side by side on threads while the workers are set: one tick
// at a time has them, the others run alone, and every scene's hashes are
// those of one thread.
TEST(Workers, ScenesSideBySideWhileWorkersAreSet) {
    picture();
    set_drawing(false);
    const int threads = 4, ticks = RAVOLT_SANITIZED ? 6 : 25;
    auto run_scene = [](int k, uint64_t* out) {
        RV_scene* scene = tiled_cases[k % 5].make();
        golden::run_hash h;
        for (int t = 0; t < ticks; t++) {
            RV_tick(scene, 1.0 / 60.0);
            golden::mix_tick(&h, scene);
            mix_queries(&h, scene);
        }
        *out = h.value;
    };
    std::vector<uint64_t> alone(threads), together(threads);
    for (int k = 0; k < threads; k++) run_scene(k, &alone[k]);
    RV_set_workers(8);
    std::vector<std::thread> running;
    for (int k = 0; k < threads; k++) running.emplace_back(run_scene, k, &together[k]);
    for (std::thread& thread : running) thread.join();
    RV_set_workers(1);
    set_drawing(true);
    for (int k = 0; k < threads; k++) EXPECT_EQ(together[k], alone[k]) << k;
}

// The threads rest between ticks: a quarter of a second without a tick
// costs the process next to no processor time.
TEST(Workers, ThreadsSleepBetweenTicks) {
    if (RAVOLT_SANITIZED) GTEST_SKIP() << "a sanitizer's own threads take processor time";
    set_drawing(false);
    RV_set_workers(16);
    RV_scene* scene = tiled_cases[1].make();
    for (int t = 0; t < 5; t++) RV_tick(scene, 1.0 / 60.0);
    usleep(20000);  // past their spin
    timespec before, after;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    usleep(250000);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    double used = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9;
    EXPECT_LT(used, 0.01);
    RV_set_workers(1);
    set_drawing(true);
}

// A child made by fork has none of the threads: its ticks must not wait
// for them.
TEST(Workers, ChildOfForkTicks) {
    if (RAVOLT_SANITIZED) GTEST_SKIP() << "ThreadSanitizer starts no thread after a fork";
    set_drawing(false);
    RV_set_workers(4);
    RV_scene* scene = tiled_cases[1].make();
    RV_tick(scene, 1.0 / 60.0);
    uint64_t parent_hash = 0;
    {
        golden::run_hash h;
        RV_scene* again = tiled_cases[1].make();
        for (int t = 0; t < 3; t++) {
            RV_tick(again, 1.0 / 60.0);
            golden::mix_tick(&h, again);
        }
        parent_hash = h.value;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);  // a child that hangs is killed, and fails
        golden::run_hash h;
        RV_scene* again = tiled_cases[1].make();
        for (int t = 0; t < 3; t++) {
            RV_tick(again, 1.0 / 60.0);
            golden::mix_tick(&h, again);
        }
        _exit(h.value == parent_hash ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    RV_set_workers(1);
    set_drawing(true);
}

}  // namespace

// Threads that cannot be started: pthread_create of this program stands in
// for the C library's (the library's call resolves here first) and fails
// while told to.
#if !RAVOLT_SANITIZED
namespace {
std::atomic<bool> refuse_threads{false};
std::atomic<int> refused{0};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static create real = reinterpret_cast<create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (refuse_threads.load()) {
        refused++;
        return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}

namespace {
TEST(Workers, ThreadsThatCannotStartLeaveFewer) {
    picture();
    refuse_threads = true;
    RV_scene* (*make)() = tiled_cases[3].make;
    uint64_t alone = run_at(1, make, 10, true);
    uint64_t fewer = run_at(64, make, 10, true);  // every thread the pool lacks is refused
    refuse_threads = false;
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(fewer, alone);
}
}  // namespace
#endif
