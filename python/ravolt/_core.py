"""Shapes and scenes as Python objects that own their C records, the numpy
forms of the records, and the collision query."""

import numbers
import threading
import weakref
from collections import namedtuple

import numpy as np

from ._library import ffi, lib, helper

MAX_POINTS = 65535  # point_count is 16 bits
MAX_SHAPES = 65535  # shape_count is 16 bits

Vec2 = namedtuple("Vec2", "x y")
Vec2.__doc__ = "A point or direction in world units (one unit is one pixel); y points up."

# ---- The records as numpy sees them ----

_SCALARS = {"double": "f8", "int": "i4", "uint8_t": "u1", "uint16_t": "u2", "uint32_t": "u4"}


def numpy_dtype(ctype):
    """The numpy dtype of a C record, with the fields, offsets and size that
    cffi read from the headers; pointers become unsigned integers (uintp)."""
    if isinstance(ctype, str):
        ctype = ffi.typeof(ctype)
    if ctype.kind == "struct":
        fields = ctype.fields
        return np.dtype(
            {
                "names": [name for name, _ in fields],
                "formats": [numpy_dtype(field.type) for _, field in fields],
                "offsets": [field.offset for _, field in fields],
                "itemsize": ffi.sizeof(ctype),
            }
        )
    if ctype.kind in ("pointer", "function"):
        return np.dtype(np.uintp)
    if ctype.kind == "primitive" and ctype.cname in _SCALARS:
        return np.dtype(_SCALARS[ctype.cname])
    raise TypeError("no numpy form for the C type %s" % ctype.cname)


CONTACT_RECORD = numpy_dtype("RV_contact")
RAY_HIT_RECORD = numpy_dtype("RV_ray_hit")

RAY_HITS = np.dtype(
    [
        ("slot", "i4"),  # the shape's slot in the scene
        ("edge", "i4"),  # edge k runs from point k to point k + 1
        ("fraction", "f8"),  # 0 at the segment's start, 1 at its end
        ("point", "f8", (2,)),
        ("normal", "f8", (2,)),  # the edge's unit normal, as the collision query takes it
    ]
)

CONTACTS = np.dtype(
    [
        ("slot_1", "i4"),  # the later slot; shapes[slot_1] was the query's first argument
        ("slot_2", "i4"),  # the earlier slot
        ("penetration", "f8"),
        ("contact_point", "f8", (2,)),
        ("reference_line_index", "i4"),  # edge r runs from point r to point r + 1
        ("incident_line_index", "i4"),
        ("reference_slot", "i4"),  # the slot whose shape owns the reference edge
        ("incident_slot", "i4"),
    ]
)

# ---- Arguments ----


def _real(value, name):
    if not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, not %s" % (name, type(value).__name__))
    try:
        return float(value)
    except OverflowError:
        raise ValueError("%s is too large for a double: %r" % (name, value)) from None


def _vector(value, name):
    try:
        items = tuple(value)
    except TypeError:
        raise TypeError("%s must be a pair of real numbers (x, y), not %s" % (name, type(value).__name__)) from None
    if len(items) != 2:
        raise ValueError("%s must have two items, x and y, not %d" % (name, len(items)))
    return _real(items[0], name + ".x"), _real(items[1], name + ".y")


def _uint16(value, name):
    if not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__))
    if not 0 <= value <= 0xFFFF:
        raise ValueError("%s must lie in 0 to 65535 (16 bits), not %d" % (name, value))
    return int(value)


def float_array(value, name, shape):
    """value as a C-contiguous float64 array of the given shape, where None
    in it stands for any length; copies only what is not already that."""
    try:
        array = np.asarray(value)
    except ValueError as error:  # ragged nesting
        raise ValueError("%s: %s" % (name, error)) from None
    if array.dtype.kind not in "biuf":
        raise TypeError("%s must hold real numbers, not %s" % (name, array.dtype))
    if array.ndim != len(shape) or any(want is not None and got != want for got, want in zip(array.shape, shape)):
        wanted = "(%s%s)" % (", ".join("n" if want is None else str(want) for want in shape), "," * (len(shape) == 1))
        raise ValueError("%s must have the shape %s, not %s" % (name, wanted, array.shape))
    return np.ascontiguousarray(array, dtype=np.float64)


# ---- Records in use ----
#
# The library's calls run without the GIL, so another thread may run Python
# meanwhile. A scene or shape is marked while a call reads it, and what would
# replace or free the memory that the call reads (a scene's array of shapes,
# a shape's point arrays) is refused while the mark is on.

_marks = threading.Lock()


def mark(records, name_of):
    """Marks every distinct scene or shape of records as in use; one that is
    in use already raises and leaves nothing marked. name_of(index) names
    the argument that held records[index]."""
    with _marks:
        for index, record in enumerate(records):
            if record._in_use is not None:
                unmark(records[:index])
                raise RuntimeError("%s is in use on another thread" % name_of(index))
            record._in_use = True


def unmark(records):
    for record in records:
        record._in_use = None


# Library calls that must not overlap one another: every tick and every read
# of a contact list while the library keeps one tick state for all scenes
# (TICKS_SIDE_BY_SIDE, found once the scenes exist), and every call that
# draws, since the picture is one.
_one_at_a_time = threading.Lock()
_CONTEXT = lib.RV_get_context()
TICKS_SIDE_BY_SIDE = False


def drawing():
    """Whether ravolt.init() has opened the picture, so that calls draw."""
    return _CONTEXT.sdl.frame_buffer != ffi.NULL


class _Alone:
    """A lock that is taken only when the calls must not overlap."""

    __slots__ = ("taken",)

    def __init__(self, needed):
        self.taken = needed

    def __enter__(self):
        if self.taken:
            _one_at_a_time.acquire()  # waits without the GIL

    def __exit__(self, *_):
        if self.taken:
            _one_at_a_time.release()


_ALONE, _TOGETHER = _Alone(True), _Alone(False)


def ticks_alone():
    return _ALONE if not TICKS_SIDE_BY_SIDE or drawing() else _TOGETHER


# ---- Shapes ----

_DEFAULT_SHAPE = lib.RV_new_shape()
if _DEFAULT_SHAPE == ffi.NULL:
    raise MemoryError("RV_new_shape: out of memory")
_DEFAULT_POINTS = np.frombuffer(
    ffi.buffer(_DEFAULT_SHAPE.points, _DEFAULT_SHAPE.point_count * ffi.sizeof("RV_vector_2")), np.float64
).reshape(-1, 2)
_SHAPE_SIZE = ffi.sizeof("RV_shape")


# Shape records are handed out from slabs, side by side: shapes made one
# after another then lie one after another in memory, so that a tick and the
# batches read them as a stream rather than one scattered line at a time. A
# slab lives while any of its shapes does; its freed places are handed out
# again before a new slab is made.
_SLAB_RECORDS = 256


class _Slab:
    __slots__ = ("records", "free", "__weakref__")

    def __init__(self):
        self.records = ffi.new("RV_shape[]", _SLAB_RECORDS)
        self.free = list(range(_SLAB_RECORDS - 1, -1, -1))


_slab = _Slab()
_slabs_with_room = []  # weak references to earlier slabs that had a place freed


def _take_record():
    global _slab
    while not _slab.free:
        if not _slabs_with_room:
            _slab = _Slab()
            break
        _slab = _slabs_with_room.pop()() or _slab
    return _slab, _slab.free.pop()


def _give_back_record(slab, index):
    slab.free.append(index)
    if len(slab.free) == 1 and slab is not _slab:
        _slabs_with_room.append(weakref.ref(slab))


def _vector_field(field, doc):
    def get(self):
        vector = getattr(self._record, field)
        return Vec2(vector.x, vector.y)

    def set(self, value):
        vector = getattr(self._record, field)
        vector.x, vector.y = _vector(value, field)

    return property(get, set, doc=doc)


def _real_field(field, doc):
    def get(self):
        return getattr(self._record, field)

    def set(self, value):
        setattr(self._record, field, _real(value, field))

    return property(get, set, doc=doc)


class Shape:
    """A convex polygon: local points, clockwise when y points up, scaled per
    axis, turned by angle and put at position. The shape owns its C record
    and both of its point arrays; a scene that holds it keeps it alive.

    By default the library's square from (-1, -1) to (1, 1), at rest at the
    origin. Every attribute may be given as a keyword."""

    __slots__ = ("_slab", "_index", "_record", "_points", "_world", "_world_view", "_scene", "_in_use", "__weakref__")

    def __init__(
        self,
        points=None,
        *,
        position=None,
        velocity=None,
        scale=None,
        angle=None,
        angular_veclocity=None,
        flags=None,
        mass=None,
        moment_of_intertia=None,
    ):
        self._slab, self._index = _take_record()
        self._record = self._slab.records + self._index
        ffi.memmove(self._record, _DEFAULT_SHAPE, _SHAPE_SIZE)  # the library's defaults
        self._scene = None
        self._in_use = None
        self._set_points(_DEFAULT_POINTS if points is None else points)
        for name, value in (
            ("position", position),
            ("velocity", velocity),
            ("scale", scale),
            ("angle", angle),
            ("angular_veclocity", angular_veclocity),
            ("flags", flags),
            ("mass", mass),
            ("moment_of_intertia", moment_of_intertia),
        ):
            if value is not None:
                setattr(self, name, value)

    def __del__(self):
        slab = getattr(self, "_slab", None)
        if slab is not None:
            _give_back_record(slab, self._index)

    def _set_points(self, value):
        points = float_array(value, "points", (None, 2))
        if len(points) > MAX_POINTS:
            raise ValueError("points: a shape has at most 65,535 points, not %d" % len(points))
        points = points.copy()  # the shape's own, whatever the caller does with theirs
        # Not computed before the first tick.
        world = np.full_like(points, np.nan)
        with _marks:
            # Read under the lock that add and remove take, so that it is
            # the scene the shape is in now.
            scene = self.scene
            if self._in_use is not None or (scene is not None and scene._in_use is not None):
                raise RuntimeError("points: the shape is in use on another thread")
            self._record.points = ffi.cast("RV_vector_2 *", ffi.from_buffer(points))
            self._record.transformed_points = ffi.cast("RV_vector_2 *", ffi.from_buffer(world))
            self._record.point_count = len(points)
            self._points, self._world = points, world
            if scene is not None:
                scene._ticked = False  # its contacts and answers were of the old points
            view = np.frombuffer(memoryview(world).toreadonly(), np.float64).reshape(world.shape)
            self._world_view = view

    @property
    def points(self):
        """Local points, an (n, 2) float64 array: a view of the shape's own
        array, which the library reads. Set it from any (n, 2) array-like of
        up to 65,535 points; that makes new arrays, and the world points are
        NaN until the next tick."""
        return self._points.view()

    @points.setter
    def points(self, value):
        self._set_points(value)

    @property
    def world_points(self):
        """World points as the latest tick wrote them: a read-only (n, 2)
        float64 view of the memory the library writes, with no copy."""
        return self._world_view

    position = _vector_field("position", "World position of the local origin, the centre of rotation.")
    velocity = _vector_field("velocity", "World units per second.")
    scale = _vector_field("scale", "Per-axis factors applied to the local points before turning.")
    angle = _real_field("angle", "Radians, counter-clockwise, never wrapped.")
    angular_veclocity = _real_field("angular_veclocity", "Radians per second, counter-clockwise.")
    mass = _real_field("mass", "Carried for the caller; the library never reads it.")
    moment_of_intertia = _real_field("moment_of_intertia", "Carried for the caller; the library never reads it.")

    @property
    def flags(self):
        """RV_SHAPE_IS_STATIC, RV_SHAPE_IS_COLLIDING and the caller's bits, 16 in all."""
        return self._record.flags

    @flags.setter
    def flags(self, value):
        self._record.flags = _uint16(value, "flags")

    @property
    def static(self):
        """Whether gravity and motion leave the shape where it is."""
        return bool(self._record.flags & lib.RV_SHAPE_IS_STATIC)

    @static.setter
    def static(self, value):
        self._record.flags = self._record.flags & ~lib.RV_SHAPE_IS_STATIC | (lib.RV_SHAPE_IS_STATIC if value else 0)

    @property
    def colliding(self):
        """Whether the latest tick found the shape overlapping another."""
        return bool(self._record.flags & lib.RV_SHAPE_IS_COLLIDING)

    @property
    def scene(self):
        """The scene that holds the shape, or None."""
        # Weak, so that a scene and its shapes form no cycle and a dropped
        # scene is freed at once.
        return None if self._scene is None else self._scene()

    @property
    def record(self):
        """The C record (an RV_shape * of ravolt.ffi), for code that calls the
        library itself; valid while the shape lives."""
        return self._record

    def __repr__(self):
        return "<ravolt.Shape of %d points at (%r, %r)>" % (len(self._points), *self.position)


# ---- Scenes ----

# Scene records of dropped scenes, for new scenes to reuse: the library
# never frees a scene, so making and dropping scenes costs no more than the
# most that lived at once.
_free_scenes = []


def _new_scene_record():
    record = _free_scenes.pop() if _free_scenes else lib.RV_new_scene()
    if record == ffi.NULL:
        raise MemoryError("RV_new_scene: out of memory")
    return record


_first = _new_scene_record()
_DEFAULT_GRAVITY = Vec2(_first.gravity.x, _first.gravity.y)
_free_scenes.append(_first)


def _batch_field(field, name, columns, doc):
    offset = ffi.offsetof("RV_shape", field)
    size = ffi.sizeof(dict(ffi.typeof("RV_shape").fields)[field].type)

    def get(self):
        self._enter(name)  # first: no shape comes or goes meanwhile
        try:
            count = len(self._shapes)
            out = np.empty((count, columns) if columns else count)
            helper.rvpy_read_fields(self._record, offset, size, ffi.from_buffer(out))
        finally:
            self._in_use = None
        return out

    def set(self, value):
        self._enter(name)
        try:
            count = len(self._shapes)
            array = float_array(value, name, (count, columns) if columns else (count,))
            helper.rvpy_write_fields(self._record, offset, size, ffi.from_buffer(array))
        finally:
            self._in_use = None

    return property(get, set, doc=doc)


class Scene:
    """An ordered list of shapes and the gravity acting on them. The scene
    keeps its shapes alive, and its C record and array of shape pointers for
    as long as it lives. A shape belongs to one scene at a time."""

    __slots__ = ("_record", "_shapes", "_array", "_in_use", "_ticked", "__weakref__")

    def __init__(self, shapes=(), *, gravity=None):
        self._record = _new_scene_record()
        self._record.shapes = ffi.NULL
        self._record.shape_count = 0
        self._record.gravity = _DEFAULT_GRAVITY
        self._shapes = []
        self._array = None
        self._in_use = None
        # Contacts are read only after a tick of this scene as it is now.
        self._ticked = False
        if gravity is not None:
            self.gravity = gravity
        self.add(*shapes)

    def __del__(self):
        for shape in getattr(self, "_shapes", ()):
            shape._scene = None
        record = getattr(self, "_record", None)
        if record is not None:
            record.shape_count = 0
            record.shapes = ffi.NULL
            _free_scenes.append(record)

    def _enter(self, what):
        """Marks the scene as in use by a call that reads it; the caller
        clears _in_use when the call returns."""
        with _marks:
            self._refuse_in_use(what)
            self._in_use = True

    def add(self, *shapes):
        """Appends the shapes, in order, to the scene's slots."""
        if len({id(shape) for shape in shapes}) != len(shapes):
            raise ValueError("shapes: the same shape is given more than once")
        with _marks:
            count = len(self._shapes) + len(shapes)
            if count > MAX_SHAPES:
                raise ValueError(
                    "shapes: a scene holds at most 65,535 shapes; it has %d and %d more were given"
                    % (len(self._shapes), len(shapes))
                )
            for index, shape in enumerate(shapes):
                if not isinstance(shape, Shape):
                    raise TypeError("shapes[%d] must be a ravolt.Shape, not %s" % (index, type(shape).__name__))
                if shape.scene is not None:
                    raise ValueError("shapes[%d] is in a scene already; remove it from that scene first" % index)
            self._refuse_in_use("add")
            array = self._array
            if array is None or len(array) < count:
                array = ffi.new("RV_shape *[]", max(count, 2 * len(self._shapes), 16))
                if self._shapes:
                    ffi.memmove(array, self._array, len(self._shapes) * ffi.sizeof("RV_shape *"))
            myself = weakref.ref(self)
            for slot, shape in enumerate(shapes, len(self._shapes)):
                array[slot] = shape._record
                shape._scene = myself
            self._record.shapes = array
            self._record.shape_count = count
            self._array = array
            self._shapes.extend(shapes)
            self._ticked = False

    def remove(self, shape):
        """Takes the shape out; the shapes after it move down one slot."""
        if not isinstance(shape, Shape) or shape.scene is not self:
            raise ValueError("shape is not in this scene")
        with _marks:
            self._refuse_in_use("remove")
            slot = next(index for index, held in enumerate(self._shapes) if held is shape)
            after = len(self._shapes) - slot - 1
            if after:
                ffi.memmove(self._array + slot, self._array + slot + 1, after * ffi.sizeof("RV_shape *"))
            self._record.shape_count = len(self._shapes) - 1
            del self._shapes[slot]
            shape._scene = None
            self._ticked = False

    def _refuse_in_use(self, what):
        if self._in_use is not None:
            raise RuntimeError("%s: the scene is in use on another thread" % what)

    @property
    def shapes(self):
        """The shapes, in slot order."""
        return tuple(self._shapes)

    def __len__(self):
        return len(self._shapes)

    gravity = _vector_field("gravity", "World units per second squared; (0, -300) by default.")

    def tick(self, deltatime):
        """Advances the scene by deltatime seconds (not clamped; NaN allowed,
        as in C), recomputes the world points and flags the overlapping
        shapes. The GIL is released meanwhile."""
        deltatime = _real(deltatime, "deltatime")
        self._enter("tick")
        try:
            with ticks_alone():
                lib.RV_tick(self._record, deltatime)
        finally:
            self._in_use = None
        self._ticked = True

    def contacts(self):
        """The pairs in contact found by the scene's latest tick, in the order
        the tick found them, as a structured array of dtype ravolt.CONTACTS."""
        if not self._ticked:
            raise RuntimeError("contacts: the scene has not been ticked since it was made or its shapes changed")
        self._enter("contacts")
        try:
            return self._read_contacts()
        finally:
            self._in_use = None

    def _read_contacts(self):
        with _TOGETHER if TICKS_SIDE_BY_SIDE else _ALONE:
            count = lib.RV_get_contacts(self._record, ffi.NULL, 0)
            raw = np.empty(max(count, 0), CONTACT_RECORD)
            if count > 0:
                count = lib.RV_get_contacts(self._record, ffi.from_buffer("RV_contact[]", raw), len(raw))
        if count < 0:
            raise RuntimeError(
                "contacts: the library keeps no list of this scene's latest tick (a library with one list "
                "for all scenes drops it when another scene ticks; or room for the list ran out)"
            )
        out = np.empty(count, CONTACTS)
        if count == 0:
            return out
        data = raw["data"]
        for name in ("slot_1", "slot_2"):
            out[name] = raw[name]
        for name in ("penetration", "reference_line_index", "incident_line_index"):
            out[name] = data[name]
        out["contact_point"][:, 0] = data["contact_point"]["x"]
        out["contact_point"][:, 1] = data["contact_point"]["y"]
        # The reference shape is one of the two slots' shapes: find which.
        addresses = np.frombuffer(ffi.buffer(self._array, len(self._shapes) * ffi.sizeof("RV_shape *")), np.uintp)
        first_is_reference = data["reference_shape"] == addresses[raw["slot_1"]]
        out["reference_slot"] = np.where(first_is_reference, raw["slot_1"], raw["slot_2"])
        out["incident_slot"] = np.where(first_is_reference, raw["slot_2"], raw["slot_1"])
        return out

    # ---- Batches: the field of every shape, in slot order, in one call ----

    positions = _batch_field("position", "positions", 2, "Every shape's position, an (N, 2) float64 array; read and written as a whole.")
    velocities = _batch_field("velocity", "velocities", 2, "Every shape's velocity, an (N, 2) float64 array; read and written as a whole.")
    angles = _batch_field("angle", "angles", 0, "Every shape's angle, an (N,) float64 array; read and written as a whole.")

    # ---- Queries: the world points as the latest tick left them ----

    def query_point(self, point):
        """The slots, ascending, whose shape contains point (boundary
        included), as an int32 array."""
        x, y = _vector(point, "point")
        return self._ask_slots("query_point", lambda out, room: lib.RV_query_point(self._record, (x, y), out, room))

    def query_box(self, lower, upper):
        """The slots, ascending, whose world points' bounding box meets the
        closed box from lower to upper, as an int32 array."""
        lx, ly = _vector(lower, "lower")
        ux, uy = _vector(upper, "upper")
        return self._ask_slots(
            "query_box", lambda out, room: lib.RV_query_box(self._record, (lx, ly), (ux, uy), out, room)
        )

    def cast_ray(self, start, end):
        """Every edge that the segment from start to end crosses, nearest
        first, as a structured array of dtype ravolt.RAY_HITS."""
        sx, sy = _vector(start, "start")
        ex, ey = _vector(end, "end")
        raw = self._ask(
            "cast_ray",
            RAY_HIT_RECORD,
            "RV_ray_hit[]",
            lambda out, room: lib.RV_cast_ray(self._record, (sx, sy), (ex, ey), out, room),
        )
        out = np.empty(len(raw), RAY_HITS)
        for name in ("slot", "edge", "fraction"):
            out[name] = raw[name]
        for name in ("point", "normal"):
            out[name][:, 0] = raw[name]["x"]
            out[name][:, 1] = raw[name]["y"]
        return out

    def _ask_slots(self, what, call):
        return self._ask(what, np.dtype(np.int32), "int[]", call)

    def _ask(self, what, dtype, ctype, call):
        """Asks once for the count and again with room for every answer; the
        answers are those of the scene's latest tick."""
        if not self._ticked:
            # The record may be one that an earlier scene ticked: the
            # library keeps its state by address.
            raise RuntimeError("%s: the scene was never ticked since it was made or its shapes changed" % what)
        self._enter(what)
        try:
            with ticks_alone():
                count = call(ffi.NULL, 0)
                out = np.empty(max(count, 0), dtype)
                if count > 0:
                    count = call(ffi.from_buffer(ctype, out), len(out))
        finally:
            self._in_use = None
        if count < 0:
            raise RuntimeError("%s: the scene was never ticked" % what)
        return out

    def validate(self):
        """The library's check of the scene: (number of problems, the first
        in words), (0, "") for a well-formed scene."""
        self._enter("validate")
        try:
            buffer = ffi.new("char[]", 512)
            count = lib.RV_validate_scene(self._record, buffer, len(buffer))
        finally:
            self._in_use = None
        return count, ffi.string(buffer).decode("utf-8", "replace")

    @property
    def record(self):
        """The C record (an RV_scene * of ravolt.ffi), for code that calls the
        library itself; valid while the scene lives."""
        return self._record

    def __repr__(self):
        return "<ravolt.Scene of %d shapes>" % len(self._shapes)


Projection = namedtuple(
    "Projection",
    "penetration contact_point reference_line_index incident_line_index reference_shape incident_shape",
)
Projection.__doc__ = """The collision query's result: penetration 0.0 when the shapes are
apart or only touch, and then the other fields mean nothing."""


def project_points(shape_a, shape_b):
    """The separating-axis query that a tick runs on every pair, on the
    shapes' current world points and positions. Reads both shapes, writes
    neither; draws its markers once ravolt.init() has opened the picture."""
    for name, shape in (("shape_a", shape_a), ("shape_b", shape_b)):
        if not isinstance(shape, Shape):
            raise TypeError("%s must be a ravolt.Shape, not %s" % (name, type(shape).__name__))
    shapes = (shape_a,) if shape_a is shape_b else (shape_a, shape_b)
    mark(shapes, ("shape_a", "shape_b").__getitem__)
    try:
        with _ALONE if drawing() else _TOGETHER:
            data = lib.project_points(shape_a._record, shape_b._record)
    finally:
        unmark(shapes)

    def shape_at(pointer):
        return shape_a if pointer == shape_a._record else shape_b if pointer == shape_b._record else None

    return Projection(
        data.penetration,
        Vec2(data.contact_point.x, data.contact_point.y),
        data.reference_line_index,
        data.incident_line_index,
        shape_at(data.reference_shape),
        shape_at(data.incident_shape),
    )


def _ticks_side_by_side():
    """Whether the library keeps a tick's state per scene, so that scenes may
    tick on several threads at once. A library that keeps one contact list
    for all scenes also shares its tick's scratch between them; its list of
    one scene is gone once another scene has ticked."""
    first, second = Scene(), Scene()
    lib.RV_tick(first._record, 0.0)
    lib.RV_tick(second._record, 0.0)
    return lib.RV_get_contacts(first._record, ffi.NULL, 0) >= 0


TICKS_SIDE_BY_SIDE = _ticks_side_by_side()
