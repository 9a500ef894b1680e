#!/bin/sh
# Runs a test program on a private X server of 1280x800 with a window manager (openbox), so that
# windows get frames and are placed as on a desktop. Both are required (scripts/setup installs
# them). With NORVIKA_WALK_SHOTS set to a folder, the walk saves a picture of each step there.
for tool in xvfb-run xauth openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool saknas (scripts/setup installerar det)" >&2; exit 1; }
done
# Under AddressSanitizer: libxkbcommon (loaded by Qt's X11 platform) hands strndup a keymap name
# that is not NUL-terminated within its buffer; strict string checks report that inside the
# system library at every start, so they are off here.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Two X servers started at the same moment can pick the same display; a server that did not
# start is tried again, a test that failed is not.
for attempt in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" sh -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    # The window manager owns the screen before the first window opens.
    for i in $(seq 1 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
    "$@"
    rc=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $rc' run_on_desktop "$@" 2>"$log"
  rc=$?
  if [ $rc -ne 0 ] && grep -q "Xvfb failed to start" "$log"; then
    sleep "$attempt"
    continue
  fi
  cat "$log" >&2
  exit $rc
done
cat "$log" >&2
exit 1
