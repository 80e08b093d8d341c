#!/usr/bin/env bash
# Screenshots of QVDesk as a user sees it: under a virtual X display (Xvfb),
# against a real QVService, once per shipped language, with the Task menu and
# the Languages submenu open, and once without the service (its message at
# the first activation). Each run ends the way a user ends it (Task > Exit
# from the keyboard) and checks the exit code 0. The session is
# scripts/desk-session.sh.
# Usage: scripts/desk-screenshots.sh [output folder]   (default build/screenshots)
set -euo pipefail
source "$(dirname "$0")/desk-session.sh"
session_begin "${1:-$root/build/screenshots}"
service_start

for language in English ChineseGB ChineseBig5; do
  desk_language "$language"
  desk_start
  shot "main-$language"
  xdotool key --window "$main_window" alt+s
  sleep 0.5
  xdotool key Down Right
  sleep 0.5
  shot "languages-$language"
  xdotool key Escape Escape Escape
  sleep 0.3
  xdotool key --window "$main_window" alt+t
  sleep 0.5
  shot "task-menu-$language"
  xdotool key Escape
  sleep 0.3
  desk_exit
done

# Without the service: the message at the first activation.
service_stop
desk_language ChineseGB
desk_start
shot "no-service-ChineseGB"
xdotool key Return
sleep 0.5
desk_exit
