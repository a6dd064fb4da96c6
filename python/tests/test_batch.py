"""tick_many against ticking the same scenes one after another, bit for bit,
on one thread and on several; contacts and the collision query."""
import threading

import cffi
import numpy as np
import pytest

import ravolt
from conftest import build_c, varied_scene
from ravolt._library import helper

SIDE_BY_SIDE = pytest.mark.skipif(
    not ravolt.TICKS_SIDE_BY_SIDE,
    reason="this libravolt keeps one tick state for all scenes, so scenes cannot tick side by side",
)


def state(scene):
    """Every double and flag a tick writes, as bytes."""
    return (
        b"".join(shape.world_points.tobytes() for shape in scene.shapes),
        scene.positions.tobytes() + scene.velocities.tobytes() + scene.angles.tobytes(),
        bytes(np.array([shape.flags for shape in scene.shapes], np.uint16)),
    )


@pytest.mark.parametrize(
    "threads, scenes",
    [(1, 40), pytest.param(2, 40, marks=SIDE_BY_SIDE), pytest.param(8, 40, marks=SIDE_BY_SIDE),
     pytest.param(8, 3, marks=SIDE_BY_SIDE)],
)
def test_tick_many_gives_the_bits_of_ticking_in_turn(threads, scenes):
    # Scenes of 2 to 80 shapes, so that threads finish their shares unevenly.
    batch = [varied_scene(seed, 2 + seed * 2) for seed in range(scenes)]
    in_turn = [varied_scene(seed, 2 + seed * 2) for seed in range(scenes)]
    # Each scene's own contacts where the library keeps them per scene;
    # otherwise only the last ticked scene has any to give.
    compared = range(scenes) if ravolt.TICKS_SIDE_BY_SIDE else [scenes - 1]
    for _ in range(25):
        ravolt.tick_many(batch, 1 / 60, threads=threads)
        batch_contacts = [batch[k].contacts().tobytes() for k in compared]
        contacts = []
        for scene in in_turn:
            scene.tick(1 / 60)
            contacts.append(scene.contacts())
        assert [state(scene) for scene in batch] == [state(scene) for scene in in_turn]
        assert batch_contacts == [contacts[k].tobytes() for k in compared]
    assert sum(len(found) for found in contacts) > 0


@SIDE_BY_SIDE
def test_tick_many_gives_the_bits_of_ticking_in_turn_while_ticks_share_the_librarys_workers():
    # Scenes large enough that a tick shares its work: tick_many's threads
    # take turns at the library's workers, and a tick that finds them busy
    # runs alone; every one gives the bits of one thread.
    batch = [varied_scene(seed, 400) for seed in range(6)]
    in_turn = [varied_scene(seed, 400) for seed in range(6)]
    for _ in range(5):
        ravolt.set_workers(4)
        try:
            ravolt.tick_many(batch, 1 / 60, threads=3)
        finally:
            ravolt.set_workers(1)
        for scene in in_turn:
            scene.tick(1 / 60)
        assert [state(scene) for scene in batch] == [state(scene) for scene in in_turn]
        assert [scene.contacts().tobytes() for scene in batch] == [scene.contacts().tobytes() for scene in in_turn]


def test_set_workers_takes_a_count_of_one_or_more():
    with pytest.raises(ValueError, match="count must be 1 or more, not 0"):
        ravolt.set_workers(0)
    with pytest.raises(TypeError, match="count must be an integer, not float"):
        ravolt.set_workers(2.0)
    ravolt.set_workers(1)


@pytest.mark.skipif(ravolt.TICKS_SIDE_BY_SIDE, reason="this libravolt ticks scenes side by side")
def test_several_threads_are_refused_where_scenes_cannot_tick_side_by_side():
    scenes = [ravolt.Scene(), ravolt.Scene()]
    with pytest.raises(RuntimeError, match="threads=2: this libravolt ticks one scene at a time"):
        ravolt.tick_many(scenes, 0.1, threads=2)
    ravolt.tick_many(scenes[:1], 0.1, threads=2)  # one scene needs one thread


def test_contacts_name_the_reference_shape_as_the_query_does():
    scene = varied_scene(7, 40)
    scene.tick(1 / 60)
    contacts = scene.contacts()
    assert len(contacts) > 5
    shapes = scene.shapes
    for contact in contacts:
        query = ravolt.project_points(shapes[contact["slot_1"]], shapes[contact["slot_2"]])
        assert contact["slot_1"] > contact["slot_2"]
        assert query.penetration == contact["penetration"] and tuple(contact["contact_point"]) == query.contact_point
        assert shapes[contact["reference_slot"]] is query.reference_shape
        assert shapes[contact["incident_slot"]] is query.incident_shape
        assert (contact["reference_line_index"], contact["incident_line_index"]) == (
            query.reference_line_index, query.incident_line_index)
    apart = ravolt.project_points(ravolt.Shape(), ravolt.Shape(position=(10, 0)))
    assert apart.penetration == 0.0


@pytest.mark.parametrize(
    "change",
    [
        lambda scene: scene.add(ravolt.Shape()),  # the slots of the latest tick no longer hold
        lambda scene: setattr(scene.shapes[1], "points", [(-1, -1), (1, -1), (0, 1)]),  # nor the world points
    ],
    ids=["add", "points"],
)
def test_contacts_are_only_those_of_the_scene_as_it_was_ticked(change):
    scene = varied_scene(3)
    with pytest.raises(RuntimeError, match="has not been ticked"):
        scene.contacts()
    scene.tick(0.0)
    assert len(scene.contacts()) > 0
    change(scene)
    with pytest.raises(RuntimeError, match="shapes changed"):
        scene.contacts()
    if not ravolt.TICKS_SIDE_BY_SIDE:
        scene.tick(0.0)
        ravolt.Scene().tick(0.0)
        with pytest.raises(RuntimeError, match="keeps no list"):
            scene.contacts()


def test_scenes_ticked_from_python_threads_at_once_give_the_bits_of_one_thread():
    # Big enough for the broad phase; a library that keeps one tick state
    # for all scenes must see these ticks one at a time, whatever threads call.
    threaded = [varied_scene(seed, 1500) for seed in range(4)]
    in_turn = [varied_scene(seed, 1500) for seed in range(4)]
    found = {id(scene): [] for scene in threaded + in_turn}

    def tick(scene):
        for _ in range(10):
            scene.tick(1 / 60)
            try:
                found[id(scene)].append(scene.contacts().tobytes())
            except RuntimeError:  # another scene ticked in between, where lists are not per scene
                found[id(scene)].append(None)

    workers = [threading.Thread(target=tick, args=(scene,)) for scene in threaded]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for scene in in_turn:
        tick(scene)
    assert [state(scene) for scene in threaded] == [state(scene) for scene in in_turn]
    for mine, theirs in zip(threaded, in_turn):
        pairs = list(zip(found[id(mine)], found[id(theirs)]))
        assert len(pairs) == 10 and all(got in (None, want) for got, want in pairs)
        if ravolt.TICKS_SIDE_BY_SIDE:
            assert None not in found[id(mine)]


COUNTING_TICK = r"""
#include "RV_structs.h"
/* Stands in for the tick: each "scene" is a counter of the times it was ticked. */
__attribute__((visibility("default"))) int count_tick(RV_scene* scene, double deltatime) {
    (void)deltatime;
    __atomic_fetch_add((int*)scene, 1, __ATOMIC_RELAXED);
    return 0;
}
"""


def test_the_helpers_threads_tick_every_scene_once_per_batch(tmp_path):
    # The helper's workers, whatever the library: batches one after another
    # with threads from 1 to 12 in a changing order, each scene once a batch.
    (tmp_path / "count_tick.c").write_text(COUNTING_TICK)
    local = cffi.FFI()
    local.include(ravolt.ffi)
    local.cdef("int count_tick(RV_scene* scene, double deltatime);")
    counting = local.dlopen(str(build_c(tmp_path / "count_tick.c", tmp_path / "libcount_tick.so", shared=True)))
    counts = ravolt.ffi.new("int[]", 3000)
    scenes = ravolt.ffi.new("RV_scene *[]", [ravolt.ffi.cast("RV_scene *", counts + k) for k in range(3000)])
    batches = [1, 8, 2, 12, 3, 8, 8, 1, 5] * 40
    for threads in batches:
        helper.rvpy_tick_scenes(counting.count_tick, scenes, 3000, 0.0, threads)
    assert set(counts) == {len(batches)}
