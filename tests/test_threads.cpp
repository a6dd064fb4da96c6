// Scenes ticked side by side on threads, with nothing drawn: every scene's
// world points, flags, contact list and answers to queries after every tick
// hash to what the same scenes give ticked one after another on one thread.
// Each thread interleaves its scenes, so a scene's contacts and grid must
// outlive the other scenes' ticks; and one scene answers many threads at
// once between its ticks. Built with ThreadSanitizer in CI as well.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "golden/golden_scenes.h"

namespace {

constexpr int kThreads = 8;
constexpr int kScenesPerThread = 8;
constexpr int kTicks = 1000;

struct owned_shape {
    std::vector<RV_vector_2> local, world;
    RV_shape shape = {};
};

enum class kind { sparse_boxes, dense_crowd, polygons, growing };

// A scene whose records the test owns; a growing scene lists one more of
// its shapes every few ticks.
struct test_scene {
    kind what;
    std::vector<std::unique_ptr<owned_shape>> owned;
    std::vector<RV_shape*> shapes;
    RV_scene scene = {};
    long contacts_seen = 0;  // over all its ticks
    value_hash result;
};

owned_shape* add_shape(test_scene* s, rng* r, int points, double radius, double spread) {
    auto o = std::make_unique<owned_shape>();
    double turn = 6.283185307179586 / points;
    for (int k = 0; k < points; k++) {
        double a = -turn * k;  // clockwise with y up
        o->local.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    o->world.assign(points, {0, 0});
    o->shape.points = o->local.data();
    o->shape.transformed_points = o->world.data();
    o->shape.point_count = static_cast<uint16_t>(points);
    o->shape.scale = {uniform(r, 0.5, 2.0), uniform(r, 0.5, 2.0)};
    o->shape.position = {uniform(r, -spread, spread), uniform(r, -spread, spread)};
    o->shape.velocity = {uniform(r, -40, 40), uniform(r, -40, 40)};
    o->shape.angle = uniform(r, -3, 3);
    o->shape.angular_veclocity = uniform(r, -4, 4);
    if (next(r) % 7 == 0) o->shape.flags = RV_SHAPE_IS_STATIC;
    s->owned.push_back(std::move(o));
    s->shapes.push_back(&s->owned.back()->shape);
    return s->owned.back().get();
}

std::unique_ptr<test_scene> make_scene(kind what, uint64_t seed) {
    auto s = std::make_unique<test_scene>();
    s->what = what;
    rng r = {seed};
    switch (what) {
    case kind::sparse_boxes:
        for (int k = 0; k < 60; k++) add_shape(s.get(), &r, 4, 8, 400);
        s->scene.gravity = {0, -300};
        break;
    case kind::dense_crowd:
        for (int k = 0; k < 30; k++) add_shape(s.get(), &r, 4, 20, 15);
        break;
    case kind::polygons:
        for (int k = 0; k < 25; k++) add_shape(s.get(), &r, 3 + static_cast<int>(next(&r) % 10), 15, 80);
        break;
    case kind::growing:
        for (int k = 0; k < 100; k++) add_shape(s.get(), &r, 4 + static_cast<int>(next(&r) % 5), 10, 120);
        break;
    }
    s->scene.shapes = s->shapes.data();
    s->scene.shape_count = what == kind::growing ? 0 : static_cast<uint16_t>(s->shapes.size());
    return s;
}

// The three queries about the first shape's place and across the scene.
void hash_queries(const RV_scene* scene, value_hash* h) {
    const int first_only = 1 << 16;  // beyond any shape count
    golden::mix_queries(h, scene, first_only, 30, {200, 50});
}

void tick_and_hash(test_scene* s, int tick) {
    if (s->what == kind::growing && tick % 10 == 0 && s->scene.shape_count < s->shapes.size()) {
        s->scene.shape_count++;
    }
    RV_tick(&s->scene, 1.0 / 60.0);
    long before = golden::contacts_seen;
    golden::mix_tick(&s->result, &s->scene);
    s->contacts_seen += golden::contacts_seen - before;
    hash_queries(&s->scene, &s->result);
}

std::vector<std::unique_ptr<test_scene>> make_scenes() {
    std::vector<std::unique_ptr<test_scene>> scenes;
    for (int k = 0; k < kThreads * kScenesPerThread; k++) {
        scenes.push_back(make_scene(static_cast<kind>(k % 4), 0x5eed0000u + static_cast<uint64_t>(k)));
    }
    return scenes;
}

// Thread t ticks scenes t * kScenesPerThread onwards, in turn, tick by tick.
void run_share(std::vector<std::unique_ptr<test_scene>>* scenes, int t) {
    for (int tick = 0; tick < kTicks; tick++) {
        for (int k = 0; k < kScenesPerThread; k++) {
            tick_and_hash((*scenes)[static_cast<std::size_t>(t * kScenesPerThread + k)].get(), tick);
        }
    }
}

TEST(Threads, ScenesSideBySideMatchOneThread) {
    auto alone = make_scenes();
    for (int t = 0; t < kThreads; t++) run_share(&alone, t);

    auto together = make_scenes();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) threads.emplace_back(run_share, &together, t);
    for (std::thread& thread : threads) thread.join();

    for (std::size_t k = 0; k < alone.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(together[k]->result.value, alone[k]->result.value);
        // Not only empty lists: every kind but the sparse one keeps contacts.
        if (alone[k]->what != kind::sparse_boxes) {
            EXPECT_GT(alone[k]->contacts_seen, 0);
        }
    }
}

// Threads asking one scene at once between its ticks read only what the
// tick left: each thread's answers hash to those of one thread alone.
TEST(Threads, OneSceneAnswersManyThreadsAtOnce) {
    auto s = make_scene(kind::polygons, 0x5eed1234u);
    for (int tick = 0; tick < 50; tick++) {
        RV_tick(&s->scene, 1.0 / 60.0);
        value_hash alone;
        hash_queries(&s->scene, &alone);
        std::vector<value_hash> each(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) threads.emplace_back(hash_queries, &s->scene, &each[t]);
        for (std::thread& thread : threads) thread.join();
        for (const value_hash& h : each) ASSERT_EQ(h.value, alone.value);
    }
}

}  // namespace
