#!/usr/bin/env bash
# The README's screenshots: QVDesk as a user sees it, against a real
# QVService with a few tasks and two router models of the user's own, under a
# virtual X display (Xvfb), driven with the keyboard and mouse (xdotool):
#   main.png     the main window with its tasks
#   about.png    Help > About
#   wizard.png   Task > Add Task, the wizard's network page filled in
#   router.png   that page's add-device link: the router-model dialog, a
#                model chosen
#   wizard-models.png  that page with its model list dropped down
#   wizard-test.png    that page during Restart Now (port 9 of 127.0.0.1,
#                where nothing answers): its controls locked while the
#                outcome is shown
# The session (temporary folder, its own quorvane.conf, serial ports that
# lead nowhere, computer commands that do nothing) is scripts/desk-session.sh;
# the network tasks name 127.0.0.1. A shot that cannot be taken is named at
# the end and the exit code is 1; the others are still written.
# Usage: scripts/screenshots.sh [output folder]   (default docs/screenshots)
set -euo pipefail
source "$(dirname "$0")/desk-session.sh"
session_begin "${1:-$root/docs/screenshots}"
missing=()
skip() {  # name reason
  echo "No $1.png: $2" >&2
  missing+=("$1")
}

# The service's data: the shipped models and two of the user's own, and a
# few tasks (active flag, action, period, year, month, day, hour, minute,
# restart flag, description, then the action's fields).
{
  cat "$root/data/router_models.txt"
  printf '1,Netgear WNR1000,/,/reboot.cgi\n1,Lab switch 3,/login.htm,/cgi-bin/restart\n'
} >"$work/models.txt"
"$root/build/tools/make_router_file" "$work/models.txt" "$work/service/Router.qvi"
printf '%s\r\n' \
  '1,1,1,2026,1,1,4,30,0,Office router every night,TP-LINK Wireless Router TL-WR841N/941N,127.0.0.1,9,admin,secret' \
  '1,2,2,2026,1,3,5,0,0,Core switch on Wednesdays,0,9600,8,0,0,reboot,y' \
  '1,1,3,2026,1,1,3,15,0,Lab switch on the 1st,Lab switch 3,127.0.0.1,9,admin,secret' \
  '0,3,4,2026,12,24,22,0,0,Turn off for the holidays,' \
  '0,3,1,2026,1,1,23,45,1,Restart this computer,' >"$work/service/Task.qvt"
service_start
desk_start
shot main "$main_window"

xdotool key --window "$main_window" alt+h
sleep 0.3
xdotool key a
about=$(window_named "About Quorvane")
if [[ -n "$about" ]]; then
  sleep 0.5
  shot about "$about"
  xdotool key Escape
else
  skip about "Help > About showed no about box"
fi
sleep 0.3

# Places on the wizard (409 x 284) and the router-model dialog (371 x 294),
# from their top-left corners.
click() {  # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" alt+t
sleep 0.3
xdotool key a
wizard=$(window_named "Add Task")
if [[ -n "$wizard" ]]; then
  sleep 0.5
  # The network action is chosen: Next leads to the network page.
  click "$wizard" 276 263
  click "$wizard" 172 70 && xdotool type --delay 20 127.0.0.1
  click "$wizard" 172 124 && xdotool type --delay 20 admin
  click "$wizard" 172 151 && xdotool type --delay 20 secret
  xdotool mousemove --window "$wizard" 250 200
  sleep 0.3
  shot wizard "$wizard"
  # The add-device link, right of the model list.
  click "$wizard" 330 43
  router=$(window_named "Router Models")
  if [[ -n "$router" ]]; then
    # The second model of the list, as a user chooses it.
    click "$router" 60 36
    xdotool mousemove --window "$router" 300 240
    sleep 0.3
    shot router "$router"
    xdotool key Escape
  else
    skip router "the add-device link opened no router-model dialog"
  fi
  sleep 0.3
  # The model list drops down in a window of its own: the shot is of the
  # screen from the wizard's top-left corner.
  click "$wizard" 170 43
  eval "$(xdotool getwindowgeometry --shell "$wizard")"
  import -display "$DISPLAY" -window root -crop "460x290+$X+$Y" +repage "$out/wizard-models.png"
  echo "$out/wizard-models.png"
  xdotool key Escape
  sleep 0.3
  click "$wizard" 172 97 && xdotool key End BackSpace BackSpace && xdotool type --delay 20 9
  click "$wizard" 348 207  # Restart Now
  if [[ -n "$(window_named Error)" ]]; then
    # The message box stands over the wizard: the shot is of the screen.
    sleep 1
    import -display "$DISPLAY" -window root -crop "409x284+$X+$Y" +repage "$out/wizard-test.png"
    echo "$out/wizard-test.png"
    xdotool key Return
  else
    skip wizard-test "Restart Now showed no outcome"
  fi
  sleep 0.3
  click "$wizard" 362 263  # Cancel
else
  skip wizard "Task > Add Task showed no wizard"
  skip router "no wizard to open it from"
  skip wizard-models "no wizard"
  skip wizard-test "no wizard"
fi

if ((${#missing[@]})); then
  echo "Missing: ${missing[*]}" >&2
  exit 1
fi
