#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

The seeds are small scenes in the byte format that fuzz_support.h reads:
the demo's boxes, the overlapping and touching squares, a degenerate shape,
lines at the picture's edges. Run it again after changing that format.
"""
import math
import pathlib
import re
import struct

SPECIAL = ["nan", "-nan", "inf", "-inf", "0", "-0", "1e308", "-1e308", "1e-310", "-1e-310",
           "max", "-max", "min", "denorm", "2147483647.5", "2^31", "-2^31-1", "1e-300", "1e154",
           "0.5", "249.5", "250", "-250", "500", "65535"]


def num(value):
    """The shortest encoding of a number: int8, int16 / 8, special, or raw bits."""
    if isinstance(value, str):
        return bytes([5, SPECIAL.index(value)])
    negative_zero = value == 0 and math.copysign(1, value) < 0
    if float(value).is_integer() and -128 <= value <= 127 and not negative_zero:
        return bytes([0, int(value) & 0xFF])
    scaled = value * 8
    if float(scaled).is_integer() and -32768 <= scaled <= 32767 and value != 0:
        return bytes([3]) + struct.pack("<h", int(scaled))
    return bytes([6]) + struct.pack("<d", value)


def vec(x, y):
    return num(x) + num(y)


def u16(value):
    return struct.pack("<H", value)


def world_shape(points, position=(0, 0), flags=0):
    out = bytes([len(points), 1])
    for x, y in points:
        out += vec(x, y)
    return out + vec(*position) + u16(flags)


def polygon_world(count, centre, radius, turn=0.0, position=(0, 0), flags=0):
    return bytes([count, 0]) + vec(*centre) + num(radius) + num(turn) + vec(*position) + u16(flags)


def moving_shape(points, scale=(1, 1), position=(0, 0), velocity=(0, 0), angle=0, spin=0, flags=0):
    out = bytes([len(points), 1])
    for x, y in points:
        out += vec(x, y)
    return (out + vec(*scale) + vec(*position) + vec(*velocity) + num(angle) + num(spin) + num(1) + num(1)
            + u16(flags))


def square(cx, cy, half):
    return [(cx - half, cy - half), (cx - half, cy + half), (cx + half, cy + half), (cx + half, cy - half)]


UNIT = square(0, 0, 1)


def project_points_seeds():
    frame = bytes([1, 0])
    return {
        "overlap": frame + world_shape(square(0, 0, 50)) + world_shape(square(75, 0, 50), (75, 0)),
        "touching": frame + world_shape(square(0, 0, 50)) + world_shape(square(100, 0, 50), (100, 0)),
        "same_position": frame + world_shape(square(0, 0, 50)) + world_shape(square(10, 0, 30)),
        "polygons": frame + polygon_world(7, (0, 0), 60, 0.3) + polygon_world(32, (40, 20), 50, 0, (40, 20)),
        "degenerate": frame + world_shape([(0, 0), (0, 0), (10, 0)]) + world_shape(square(0, 0, 50), (1, 1)),
        "empty_no_frame": bytes([0, 0]) + world_shape([]) + world_shape(square(0, 0, 50)),
        "small_frame": bytes([1, 2]) + world_shape(square(0, 0, 1)) + world_shape(square(1, 0, 1), (1, 0)),
        "huge": frame + world_shape([(-1e300, -1e300), (-1e300, 1e300), (1e300, 1e300), (1e300, -1e300)])
        + world_shape(square(0, 0, 50), (3, 0)),
    }


def demo_shapes():
    """The demo's two shapes as moving_shape arguments, read from the header
    that the tools and tests share: {"shape_1": {...}, "shape_2": {...}}."""
    header = pathlib.Path(__file__).resolve().parent.parent / "src" / "playground" / "demo_scene.h"
    fields = {"shape_1": {}, "shape_2": {}}
    pattern = re.compile(r"^\s*(shape_[12])->(\w+) = (?:demo_scene_vector\(([^,]+), ([^)]+)\)|([^;]+));", re.M)
    for shape, field, x, y, value in pattern.findall(header.read_text()):
        if field == "flags":
            fields[shape]["flags"] = {"RV_SHAPE_IS_STATIC": 1}[value]
        elif value:
            fields[shape][field] = float(value)
        else:
            fields[shape][field] = (float(x), float(y))
    if not fields["shape_1"] or not fields["shape_2"]:
        raise SystemExit(f"no demo scene found in {header}")
    return fields


def demo_shape(fields):
    return moving_shape(UNIT, fields.get("scale", (1, 1)), fields.get("position", (0, 0)),
                        fields.get("velocity", (0, 0)), fields.get("angle", 0), fields.get("angular_veclocity", 0),
                        fields.get("flags", 0))


def tick_seeds():
    def scene(frame, ticks, gravity, shapes, steps):
        out = bytes([frame, 0, ticks - 1, len(shapes)]) + vec(*gravity)
        for shape in shapes:
            out += bytes([0]) + shape
        for step in steps:
            out += num(step)
        return out

    demo = demo_shapes()
    box = demo_shape(demo["shape_1"])
    floor = demo_shape(demo["shape_2"])
    overlapping = moving_shape(UNIT, (50, 50), (0, -60), flags=4)
    return {
        "demo": scene(1, 3, (0, -300), [box, floor], [0, 0.016, 0.0001]),
        "demo_presented": scene(7, 3, (0, -300), [box, floor], [2.1, 0.016, 0.016]),
        "contact": scene(1, 2, (0, -300), [overlapping, floor], [0.5, -0.5]),
        "empty": scene(1, 1, (0, -300), [], [0.016]),
        "odd_steps": scene(1, 3, (0, -300), [box, floor, overlapping], ["nan", "-inf", -1]),
        "negative_scale": scene(1, 1, (0, 0), [moving_shape(UNIT, (-50, 50)), floor], [0]),
        "no_frame": scene(0, 1, (0, -300), [box, floor], [2.1]),
    }


def draw_seeds():
    def draw(mode, lines, shapes):
        out = bytes([mode, 0, len(lines)])
        for a, b, colour in lines:
            out += vec(*a) + vec(*b) + struct.pack("<I", colour)
        out += bytes([len(shapes)])
        for shape in shapes:
            out += shape
        return out

    edges = [((-5, 0), (5, 0), 0xFFFFFFFF), ((0, 0), (0, 10), 0x22FFFFFF),
             ((-250, 0), (250, 0), 0xFF5555FF), ((0, -250), (0, 250), 0xFF22FFFF)]
    return {
        "lines": draw(1, edges, [world_shape(square(0, 0, 50))]),
        "lines_presented": draw(3, edges, [world_shape(square(0, 0, 250))]),
        "odd_lines": draw(1, [((0, 0), ("nan", 0), 1), (("inf", 0), (0, 0), 2), ((0, 0), (0.5, 0), 3),
                              ((-1e-310, 0), (1e-310, 0), 4)], [world_shape([(249.5, 249.5), (-250, -250)])]),
        "no_frame": draw(0, edges, [world_shape(square(0, 0, 50))]),
    }


def crowds():
    """Slot lists in build_crowd's format (fuzz_support.h): rows, slivers,
    a crowd, shapes butted against a corner and against thin tips, and the
    traps of a grid of one cell size."""
    def new(shape):
        return bytes([0]) + shape

    # A new shape made a trap: 1 scaled up by 2^(10 + power % 32), 2 scaled
    # by 2^(power % 18 - 7), 3 moved by 2^(20 + power % 24), each times
    # 1 + mantissa / 256.
    def trap(kind, shape, power, mantissa=0):
        return bytes([kind]) + shape + bytes([power, mantissa])

    def near(dx, dy, fine_exponent=0, fine_x=0, fine_y=0, turn=0, half_turn=False):
        return bytes([0x81 if half_turn else 0x80, fine_exponent]) + struct.pack(
            "<bbbbb", dx, fine_x, dy, fine_y, turn)

    def butted(fine_exponent, fine, across=0, world_x=False, half_turn=False):
        return bytes([0x40 | (2 if world_x else 0) | (1 if half_turn else 0), fine_exponent]) + struct.pack(
            "<bb", fine, across)

    def same(slot):
        return bytes([0xC0 | slot])

    box = moving_shape(UNIT, (4, 3), (-100, 0), angle=0.3, flags=1)
    sliver = moving_shape([(-1, 0), (0, 0.001), (1, 0)], (20, 20), (0, 50), angle=0.1, flags=1)
    spinning = moving_shape(UNIT, (5, 5), (0, -100), (10, 0), 0, 2)
    big = moving_shape(UNIT, (60, 60), (-120, 0), angle=0.785398, flags=1)
    thin = moving_shape([(-1, 0), (0, 0.0001), (1, 0)], (60, 60), (-150, -100), angle=0.1, flags=1)
    ground = moving_shape(UNIT, (1, 0.1), (0, -20), angle=0, flags=1)
    return {
        "row": [new(box)] + [near(8, 0, 40, 1, 0, 1) for _ in range(15)],
        "slivers": [new(sliver)] + [near(40, 0, 50, 1, 0) for _ in range(7)],
        "crowd": [new(spinning)] + [near(1, 1, 3, 5, -3, 7, k % 2 == 1) for k in range(30)] + [same(3), same(0)],
        "corners": [new(big)] + [butted(46 + k % 4, 1 + k, 0, True, True) for k in range(6)],
        "tips": [new(thin)] + [butted(32 + k, 1, 0) for k in range(16)],
        "traps": ([trap(1, ground, 10)] + [near(9, 0, 40, 1, 0, 1) for _ in range(5)] +
                  [trap(3, box, 0x40 | 3, 7)] + [near(8, 0, 40, 1, 0, 1) for _ in range(5)] +
                  [trap(3, box, 0x80 | 20)] + [near(8, 1, 40, 1, 0, 1) for _ in range(5)] +
                  [trap(2, spinning, 0), trap(2, spinning, 17), trap(2, box, 9), same(1)]),
    }


def broad_phase_seeds():
    def scene(frame, ticks, gravity, slots, steps):
        out = bytes([frame, 0, ticks - 1]) + vec(*gravity) + bytes([len(slots)])
        for slot in slots:
            out += slot
        for step in steps:
            out += num(step)
        return out

    c = crowds()
    return {
        "traps": scene(1, 2, (0, 0), c["traps"], [0, 0.016]),
        "corners": scene(1, 1, (0, 0), c["corners"], [0]),
        "tips": scene(1, 1, (0, 0), c["tips"], [0]),
        "row": scene(1, 2, (0, 0), c["row"], [0, 0.016]),
        "slivers": scene(1, 1, (0, 0), c["slivers"], [0]),
        "crowd": scene(1, 3, (0, -300), c["crowd"], [0.016, 0.016, 0.1]),
        "no_frame": scene(0, 1, (0, 0), c["row"], [0]),
    }


def workers_seeds():
    def scene(frame, workers, ticks, gravity, slots, step, steps):
        out = bytes([frame, 0, workers - 2, ticks - 1]) + vec(*gravity) + bytes([len(slots)])
        for slot in slots:
            out += slot
        out += vec(*step)
        for s in steps:
            out += num(s)
        return out

    c = crowds()
    return {
        "crowd": scene(1, 8, 2, (0, -300), c["crowd"], (40, 0), [0.016, 0.1]),
        "row": scene(1, 4, 1, (0, 0), c["row"], (0, 30), [0]),
        "traps": scene(1, 16, 2, (0, 0), c["traps"], (1e6, 0), [0, 0.016]),
        "piled": scene(0, 3, 1, (0, 0), c["crowd"], (0, 0), [0.016]),
    }


def queries_seeds():
    def scene(slots, queries):
        out = bytes([len(queries)]) + vec(0, 0) + bytes([len(slots)])
        for slot in slots:
            out += slot
        out += num(0)
        for query in queries:
            out += query
        return out

    def vertex(slot, point):
        return bytes([1, slot, point])

    def along(slot, point, sixteenths):
        return bytes([2, slot, point]) + struct.pack("<b", sixteenths)

    def anywhere(x, y):
        return bytes([0]) + vec(x, y)

    point, box, ray = bytes([0]), bytes([1]), bytes([2])
    mixed = [vertex(1, 0) + along(1, 0, 8) + point, along(2, 1, 8) + anywhere(0, 0) + point,
             anywhere(-110, -10) + anywhere(-90, 10) + box, vertex(0, 0) + vertex(0, 0) + box,
             vertex(0, 1) + along(3, 1, 40) + ray, along(0, 0, -16) + along(0, 0, 32) + ray,
             vertex(2, 2) + vertex(5, 0) + ray, anywhere("nan", 0) + anywhere(0, 0) + ray,
             anywhere(-1e154, 0) + anywhere(1e154, 1) + ray, vertex(1, 1) + vertex(1, 1) + ray]
    c = crowds()
    return {name: scene(c[name], mixed) for name in ("row", "slivers", "crowd", "corners", "tips", "traps")}


def main():
    root = pathlib.Path(__file__).resolve().parent / "corpus"
    for target, seeds in (("project_points", project_points_seeds()), ("tick", tick_seeds()),
                          ("draw", draw_seeds()), ("broad_phase", broad_phase_seeds()),
                          ("queries", queries_seeds()), ("workers", workers_seeds())):
        directory = root / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
