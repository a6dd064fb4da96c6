#!/usr/bin/env bash
# Runs CMD [ARGS...] against a fresh Xvfb of its own and returns CMD's status.
# Usage: with_xvfb.sh CMD [ARGS...]
#
# The server picks a free display itself (-displayfd), so any number of these
# can run side by side. SDL_VIDEODRIVER=x11 makes a lost X connection fail
# loudly instead of letting SDL fall back to a headless driver.
set -uo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/with_xvfb.XXXXXX")
xvfb_pid=

stop_xvfb() {
  if [[ -n "$xvfb_pid" ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "with_xvfb: $*" >&2
  if [[ -s "$workdir/xvfb.log" ]]; then
    echo "with_xvfb: Xvfb said:" >&2
    sed 's/^/  /' "$workdir/xvfb.log" >&2
  fi
  exit 1
}

# -noreset: without it the server resets whenever its last client leaves,
# and a client that connects during the reset is refused.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
  3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!

# Xvfb writes the display number, then a newline, once it listens.
display=
for _ in $(seq 200); do
  if [[ -s "$workdir/display" && $(wc -l <"$workdir/display") -ge 1 ]]; then
    read -r display <"$workdir/display"
    break
  fi
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb exited before it chose a display"
  sleep 0.05
done
[[ "$display" =~ ^[0-9]+$ ]] || fail "Xvfb chose no display within 10 s"

export DISPLAY=":$display"
export SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY

# Listening is not yet answering: wait until a client really gets through.
ready=0
for _ in $(seq 100); do
  if xdpyinfo >/dev/null 2>&1; then
    ready=1
    break
  fi
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb on $DISPLAY exited before it answered"
  sleep 0.05
done
[[ $ready -eq 1 ]] || fail "Xvfb on $DISPLAY did not answer within 5 s"

"$@"
exit $?
