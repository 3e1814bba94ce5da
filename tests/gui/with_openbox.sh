#!/bin/bash
# Runs a command on the current X display under openbox: starts the window
# manager, waits until it has taken the screen, runs the command and ends
# the manager again. Used inside xvfb-run by the window-manager tests.
set -u
openbox --sm-disable &
manager=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit "$status"
