"""Shared by the package's tests: this checkout's package (on the library
that RAVOLT_LIBRARY names, or the checkout's builds/), programs built in C
against that same library, and varied scenes."""
import math
import os
import random
import subprocess
import sys
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parents[1]
SOURCE_DIR = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))

import ravolt  # noqa: E402
# The tests take it from here; the bench shares it.
from c_build import build_c  # noqa: E402,F401


def run_python(*arguments, env=None, cwd=None, timeout=120):
    """A Python process that imports this checkout's package, on the same library."""
    environment = dict(os.environ if env is None else env)
    environment["PYTHONPATH"] = str(PYTHON_DIR)
    environment.setdefault("RAVOLT_LIBRARY", ravolt.library_path)
    return subprocess.run([sys.executable, *arguments], env=environment, cwd=cwd, capture_output=True, text=True,
                          timeout=timeout)


def regular_polygon(sides, radius):
    return [(radius * math.cos(-2 * math.pi * k / sides), radius * math.sin(-2 * math.pi * k / sides))
            for k in range(sides)]


def varied_scene(seed, count=24):
    """A static floor under boxes, triangles, n-gons and slivers, turned and
    moving at random, packed so that many of them overlap."""
    rng = random.Random(seed)
    shapes = [ravolt.Shape(scale=(150, 10), position=(0, -60), flags=ravolt.RV_SHAPE_IS_STATIC)]
    for _ in range(count - 1):
        kind = rng.randrange(4)
        if kind == 0:
            shape = ravolt.Shape(scale=(rng.uniform(3, 15), rng.uniform(3, 15)))
        elif kind == 1:
            shape = ravolt.Shape([(-10, -8), (0, 12), (10, -8)])
        elif kind == 2:
            shape = ravolt.Shape(regular_polygon(rng.randrange(5, 13), rng.uniform(4, 14)))
        else:
            shape = ravolt.Shape(scale=(rng.uniform(10, 30), 0.01))  # a sliver
        shape.position = (rng.uniform(-80, 80), rng.uniform(-60, 60))
        shape.velocity = (rng.uniform(-100, 100), rng.uniform(-100, 100))
        shape.angle = rng.uniform(-math.pi, math.pi)
        shape.angular_veclocity = rng.uniform(-5, 5)
        shapes.append(shape)
    return ravolt.Scene(shapes)
