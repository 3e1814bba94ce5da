#!/bin/bash
# Runs a command on the current X display under openbox: starts the window
# manager, waits until it has taken the screen, runs the command and ends
# the manager again. Used inside xvfb-run by the window-manager tests.
set -u
# The X server may still be coming up on a busy machine: wait (up to 30 s)
# until it answers, then start openbox, again if it gave up on the display.
for _ in $(seq 300); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.1
done
manager=
for _ in $(seq 300); do
  if [[ -z $manager ]] || ! kill -0 "$manager" 2>/dev/null; then
    openbox --sm-disable &
    manager=$!
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit "$status"
