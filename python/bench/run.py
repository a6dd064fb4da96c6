#!/usr/bin/python3
"""The Python package's costs, as ratios from one run:
  - a library call through cffi, and scene.tick, on an empty scene;
  - 1,024 scenes of 16 boxes: tick_many on 1 thread against the same loop in
    C, and on 2, 4 and 8 threads against 1;
  - the positions of 65,535 shapes read and written against a numpy copy of
    the same bytes, and against a Python loop over the shapes.
Each figure is the least of several rounds, which alternate between the
cases. Usage: /usr/bin/python3 python/bench/run.py [--rounds N]"""

import argparse
import math
import os
import random
import sys
import tempfile
import time
from pathlib import Path

import cffi

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import ravolt  # noqa: E402
from c_build import build_c  # noqa: E402

SCENES = 1024
BOXES = 16
STEP = 1 / 600  # short steps keep the boxes together from round to round
BIG = ravolt.MAX_SHAPES


def box_scene(seed):
    """16 boxes of half-sizes 6 to 10 on a 4 x 4 grid 16 apart, turned and
    spinning at random, so that neighbours overlap now and then."""
    rng = random.Random(seed)
    shapes = []
    for k in range(BOXES):
        shapes.append(
            ravolt.Shape(
                scale=(rng.uniform(6, 10), rng.uniform(6, 10)),
                position=(16 * (k % 4) + rng.uniform(-2, 2), 16 * (k // 4) + rng.uniform(-2, 2)),
                angle=rng.uniform(0, math.pi),
                angular_veclocity=rng.uniform(-3, 3),
                velocity=(rng.uniform(-20, 20), rng.uniform(-20, 20)),
            )
        )
    return ravolt.Scene(shapes, gravity=(0, 0))


def build_c_loop(folder):
    """c_loop.c built against the library that the package loaded."""
    target = build_c(Path(__file__).with_name("c_loop.c"), Path(folder) / "libc_loop.so", shared=True,
                     flags=("-O2", "-ffp-contract=off"))
    local = cffi.FFI()
    local.include(ravolt.ffi)  # the package's records, so that its pointers pass as they are
    local.cdef("void c_loop(RV_scene* const* scenes, size_t count, double deltatime);")
    return local.dlopen(str(target))


def fastest(cases, rounds, repeats):
    """{name: least seconds of one call} over rounds that run every case
    `repeats` times, in a new random order each round."""
    best = {name: math.inf for name in cases}
    order = list(cases)
    for _ in range(rounds):
        random.shuffle(order)
        for name in order:
            call = cases[name]
            start = time.perf_counter()
            for _ in range(repeats):
                call()
            best[name] = min(best[name], (time.perf_counter() - start) / repeats)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    print("libravolt:", ravolt.library_path)
    print("cores this process may run on: %d; ticks side by side: %s" % (cores, ravolt.TICKS_SIDE_BY_SIDE))

    with tempfile.TemporaryDirectory() as folder:
        c_loop_library = build_c_loop(folder)  # kept: dropped, it would be unloaded
    c_loop = c_loop_library.c_loop

    # ---- one call ----
    empty = ravolt.Scene()
    record, tick = empty.record, ravolt.lib.RV_tick
    calls = fastest(
        {"RV_tick through cffi": lambda: tick(record, STEP), "scene.tick": lambda: empty.tick(STEP)},
        options.rounds,
        20000,
    )
    print("\none call on an empty scene, ns:")
    for name, seconds in calls.items():
        print("  %-24s %8.0f" % (name, seconds * 1e9))

    # ---- 1,024 scenes of 16 boxes ----
    scenes = [box_scene(seed) for seed in range(SCENES)]
    records = ravolt.ffi.new("RV_scene *[]", [scene.record for scene in scenes])
    cases = {
        "C loop": lambda: c_loop(records, SCENES, STEP),
        "Python loop of scene.tick": lambda: [scene.tick(STEP) for scene in scenes],
    }
    thread_counts = [1, 2, 4, 8] if ravolt.TICKS_SIDE_BY_SIDE else [1]
    for threads in thread_counts:
        cases["tick_many, %d thread%s" % (threads, "s" if threads > 1 else "")] = (
            lambda threads=threads: ravolt.tick_many(scenes, STEP, threads=threads)
        )
    batch = fastest(cases, options.rounds, 10)
    per_scene = {name: seconds / SCENES * 1e6 for name, seconds in batch.items()}
    print("\n%d scenes of %d boxes, one tick of every scene, us per scene tick:" % (SCENES, BOXES))
    for name, us in per_scene.items():
        print("  %-28s %8.3f" % (name, us))
    overhead = per_scene["tick_many, 1 thread"] - per_scene["C loop"]
    print("tick_many on 1 thread costs %.3f us more per scene tick than the C loop (target: at most 1)" % overhead)
    if ravolt.TICKS_SIDE_BY_SIDE:
        for threads in thread_counts[1:]:
            name = "tick_many, %d threads" % threads
            print("  %d threads: %.2fx as fast as 1" % (threads, batch["tick_many, 1 thread"] / batch[name]))
        print("  (target: 8 threads at least 4x as fast as 1; %d cores here)" % cores)
    else:
        print("threads: not run, this libravolt ticks one scene at a time")

    # ---- the positions of 65,535 shapes ----
    big = ravolt.Scene([ravolt.Shape(position=(k, -k)) for k in range(BIG)])
    positions = big.positions
    numpy_source = positions.copy()
    shapes = big.shapes

    def python_loop_read():
        return [shape.position for shape in shapes]

    def write():
        big.positions = positions

    transfers = fastest(
        {
            "numpy copy": numpy_source.copy,
            "scene.positions, read": lambda: big.positions,
            "scene.positions = array": write,
            "Python loop of shape.position": python_loop_read,
        },
        options.rounds,
        20,
    )
    print("\nthe positions of %d shapes (%d bytes), us:" % (BIG, positions.nbytes))
    for name, seconds in transfers.items():
        print("  %-32s %10.1f" % (name, seconds * 1e6))
    copy = transfers["numpy copy"]
    print(
        "read %.2fx and write %.2fx a numpy copy of the same bytes (target: at most 2x)"
        % (transfers["scene.positions, read"] / copy, transfers["scene.positions = array"] / copy)
    )
    print("\npymunk: not run, Debian 12 packages no pymunk (apt-cache search pymunk finds none)")


if __name__ == "__main__":
    main()
