// Scenes ticked side by side on threads, with nothing drawn: every scene's
// world points, flags, contact list and answers to queries after every tick
// hash to what the same scenes give ticked one after another on one thread.
// Each thread interleaves its scenes, so a scene's contacts and grid must
// outlive the other scenes' ticks; and one scene answers many threads at
// once between its ticks. Built with ThreadSanitizer in CI as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "RV_contacts.h"
#include "RV_functions.h"
#include "RV_queries.h"
#include "splitmix.h"
#include "value_hash.h"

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
    std::vector<RV_contact> contacts;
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
    if (scene->shape_count == 0) return;
    RV_vector_2 at = scene->shapes[0]->position;
    int slots[64];
    int count = RV_query_point(scene, at, slots, 64);
    h->mix(static_cast<uint64_t>(count));
    for (int k = 0; k < std::min(count, 64); k++) h->mix(static_cast<uint64_t>(slots[k]));
    count = RV_query_box(scene, {at.x - 30, at.y - 30}, {at.x + 30, at.y + 30}, slots, 64);
    h->mix(static_cast<uint64_t>(count));
    for (int k = 0; k < std::min(count, 64); k++) h->mix(static_cast<uint64_t>(slots[k]));
    RV_ray_hit hits[8];
    count = RV_cast_ray(scene, {at.x - 200, at.y - 50}, {at.x + 200, at.y + 50}, hits, 8);
    h->mix(static_cast<uint64_t>(count));
    for (int k = 0; k < std::min(count, 8); k++) {
        h->mix(static_cast<uint64_t>(hits[k].slot) << 32 | static_cast<uint32_t>(hits[k].edge));
        h->mix(hits[k].fraction);
        h->mix(hits[k].point);
        h->mix(hits[k].normal);
    }
}

void tick_and_hash(test_scene* s, int tick) {
    if (s->what == kind::growing && tick % 10 == 0 && s->scene.shape_count < s->shapes.size()) {
        s->scene.shape_count++;
    }
    RV_tick(&s->scene, 1.0 / 60.0);
    value_hash& h = s->result;
    for (int i = 0; i < s->scene.shape_count; i++) {
        const RV_shape* shape = s->scene.shapes[i];
        h.mix(uint64_t{shape->flags});
        for (int j = 0; j < shape->point_count; j++) h.mix(shape->transformed_points[j]);
    }
    hash_queries(&s->scene, &h);
    int count = RV_get_contacts(&s->scene, nullptr, 0);
    h.mix(static_cast<uint64_t>(count));
    if (count <= 0) return;
    s->contacts.resize(static_cast<std::size_t>(count));
    RV_get_contacts(&s->scene, s->contacts.data(), count);
    for (const RV_contact& c : s->contacts) {
        h.mix(static_cast<uint64_t>(c.slot_1) << 32 | static_cast<uint32_t>(c.slot_2));
        h.mix(c.data.penetration);
        h.mix(c.data.contact_point);
        h.mix(static_cast<uint64_t>(c.data.reference_line_index) << 32 |
              static_cast<uint32_t>(c.data.incident_line_index));
    }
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
            EXPECT_FALSE(alone[k]->contacts.empty());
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
