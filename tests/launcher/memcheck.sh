#!/usr/bin/env bash
# Runs the launcher under valgrind's memcheck for a few seconds of frames,
# ends it with SIGTERM, and fails on any invalid read or write, invalid free
# or use of an uninitialised value that is the project's: one whose faulting
# frame, or the frame that allocated the uninitialised block, lies in
# libravolt.so or in the launcher. Errors wholly inside SDL, X11, Mesa or the
# C library are theirs and are listed without failing.
#
# Usage: with_xvfb.sh memcheck.sh LAUNCHER [SECONDS]
# Exits 77 (skipped) when valgrind is missing. MEMCHECK_KEEP=1 keeps the
# working directory with valgrind's XML report.
set -uo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 LAUNCHER [SECONDS]" >&2
  exit 2
fi
launcher=$(realpath "$1")
seconds=${2:-6}
command -v valgrind >/dev/null || { echo "memcheck: valgrind is not installed" >&2; exit 77; }
[[ -n "${DISPLAY:-}" ]] || { echo "memcheck: no DISPLAY; run it under with_xvfb.sh" >&2; exit 2; }

workdir=$(mktemp -d "${TMPDIR:-/tmp}/memcheck.XXXXXX")
pid=
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  [[ -n "${MEMCHECK_KEEP:-}" ]] && echo "memcheck: kept $workdir" >&2 || rm -rf "$workdir"
}
trap cleanup EXIT

# SDL's software renderer: the library's own code paths are the same, and a
# JIT-compiling GL driver under valgrind would take minutes to show a frame.
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}
# SDL would show the software picture through a GL context of its own, whose
# worker threads valgrind runs one at a time: a frame took seconds, and the
# demo's boxes jumped past their contact in one step. X11's own path shows a
# frame in milliseconds, so the run goes through the contact.
export SDL_FRAMEBUFFER_ACCELERATION=0

# A child that SDL forks without exec would write into the same file.
valgrind --tool=memcheck --xml=yes --xml-file="$workdir/memcheck.xml" --child-silent-after-fork=yes \
  --track-origins=yes --num-callers=40 --error-limit=no --leak-check=no \
  "$launcher" >"$workdir/stdout" 2>"$workdir/stderr" </dev/null &
pid=$!

# Valgrind needs a while to start the program: count the seconds from the
# moment the window exists.
shown=0
for _ in $(seq 600); do
  if xwininfo -name "RAVOLT DEBUG" >/dev/null 2>&1; then
    shown=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ $shown -ne 1 ]]; then
  echo "memcheck: the launcher showed no window within 60 s; its error output:" >&2
  sed 's/^/  /' "$workdir/stderr" >&2
  exit 1
fi
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "memcheck: the launcher ended before it was asked to; its error output:" >&2
  sed 's/^/  /' "$workdir/stderr" >&2
  exit 1
fi
kill -TERM "$pid"
status=0
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid" 2>/dev/null || status=$?
pid=
# SDL turns SIGTERM into a quit event, so the launcher ends its loop and
# returns 0; without SDL's handler the signal ends it (143).
if [[ $status -ne 0 && $status -ne 143 ]]; then
  echo "memcheck: the launcher ended with status $status after SIGTERM; its error output:" >&2
  sed 's/^/  /' "$workdir/stderr" >&2
  exit 1
fi

# The frame-rate lines reach standard output when the launcher returns.
frames=$(grep -o 'fps' "$workdir/stdout" | wc -l)
if [[ $status -eq 0 && $frames -eq 0 ]]; then
  echo "memcheck: the launcher printed no frame" >&2
  exit 1
fi
[[ $status -eq 0 ]] && echo "memcheck: $frames frames under memcheck"

python3 - "$workdir/memcheck.xml" "$launcher" <<'PY'
import os
import sys
import xml.etree.ElementTree as ET

xml_file, launcher = sys.argv[1], os.path.realpath(sys.argv[2])
ours = {"libravolt.so", os.path.basename(launcher)}
# Kinds that mean memory was misused; leaks are not checked: the library
# never frees by design.
misuse = {"InvalidRead", "InvalidWrite", "InvalidFree", "MismatchedFree", "InvalidJump",
          "UninitCondition", "UninitValue", "SyscallParam", "ClientCheck", "Overlap", "FishyValue"}


def frames(stack):
    return [] if stack is None else stack.findall("frame")


def obj(frame):
    return os.path.basename(frame.findtext("obj", ""))


def describe(frame):
    return "%s (%s)" % (frame.findtext("fn", "?"), obj(frame) or "?")


def first_real(stack):
    """The innermost frame outside valgrind's replacements and the C library,
    so that memcpy or malloc count as the code that called them."""
    for frame in frames(stack):
        name = obj(frame)
        if not (name.startswith("vgpreload_") or name.startswith("libc.so")):
            return frame
    return None


root = ET.parse(xml_file).getroot()
found, elsewhere = [], 0
for error in root.iter("error"):
    kind = error.findtext("kind", "")
    if kind not in misuse:
        continue
    # The first stack is where it happened; a further one says where the
    # block or the uninitialised value came from.
    stacks = error.findall("stack")
    if any(f is not None and obj(f) in ours for f in map(first_real, stacks)):
        found.append((kind, error.findtext("what", ""), [a.text for a in error.findall("auxwhat")], stacks))
    else:
        elsewhere += 1

if elsewhere:
    print("memcheck: %d error(s) inside other libraries, not counted" % elsewhere)
for kind, what, notes, stacks in found:
    print("memcheck: %s: %s" % (kind, what))
    for number, stack in enumerate(stacks):
        if number > 0:
            print("  " + (notes[number - 1] if number - 1 < len(notes) else "and"))
        for frame in frames(stack)[:12]:
            print("    " + describe(frame))
if found:
    print("memcheck: %d error(s) in the project's code" % len(found))
    sys.exit(1)
print("memcheck: no invalid access or uninitialised use in the project's code")
PY
