#!/usr/bin/env bash
# The README's screenshots: QVDesk as a user sees it, against a real
# QVService with a few tasks and two router models of the user's own, under a
# virtual X display (Xvfb), driven with the keyboard and mouse (xdotool):
#   main.png     the main window with its tasks
#   about.png    Help > About
#   wizard.png   Task > Add Task, the wizard's first page
#   router.png   the wizard's network page > the add-device link: the
#                router-model dialog, a model chosen
# Everything runs in a temporary folder with its own quorvane.conf: the
# serial ports lead nowhere, the computer commands do nothing, and the
# network tasks name 127.0.0.1. A shot that cannot be taken is named at the
# end and the exit code is 1; the others are still written.
# Usage: scripts/screenshots.sh [output folder]   (default docs/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/docs/screenshots}" && cd "${1:-$root/docs/screenshots}" && pwd)
bin="$root/build/bin"
work=$(mktemp -d)
pids=()
missing=()
cleanup() {
  # The programs first, the display last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done

mkdir -p "$work/pipe" "$work/units" "$work/runtime" "$work/service"
chmod 700 "$work/runtime"
cat >"$work/quorvane.conf" <<CONF
[Pipe]
Directory=$work/pipe
[Service]
KeyFile=$work/key/machine.key
UnitDirectory=$work/units
[Shutdown]
RebootCommand=/bin/true
PowerOffCommand=/bin/true
LogOffCommand=/bin/true
[Serial]
COM1=$work/no-port-1
COM2=$work/no-port-2
COM3=$work/no-port-3
COM4=$work/no-port-4
[Desk]
RegistryFile=$work/registry.ini
CONF
export QUORVANE_CONF="$work/quorvane.conf" XDG_RUNTIME_DIR="$work/runtime"
printf '[Quorvane]\nLanguageFile=English.ini\n' >"$work/registry.ini"

# The service's data: the shipped models and two of the user's own, and a
# few tasks (active flag, action, period, year, month, day, hour, minute,
# restart flag, description, then the action's fields).
cp "$bin/QVService" "$work/service/"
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
"$work/service/QVService" &
pids+=($!)
for _ in $(seq 100); do [[ -S "$work/pipe/Quorvane" ]] && break; sleep 0.1; done

# The first visible window whose title is exactly $1 (waits up to 10 s).
window_named() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) && [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}
shot() {  # name window
  import -display "$DISPLAY" -window "$2" "$out/$1.png"
  echo "$out/$1.png"
}
skip() {  # name reason
  echo "No $1.png: $2" >&2
  missing+=("$1")
}

"$bin/QVDesk" &
desk=$!
pids+=($desk)
main=$(window_named Quorvane)
[[ -n "$main" ]] || { echo "QVDesk showed no window" >&2; exit 1; }
# No window manager runs here: the focus is given as a click would give it.
xdotool windowfocus --sync "$main"
sleep 1.5
shot main "$main"

xdotool key --window "$main" alt+h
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

xdotool windowfocus --sync "$main"
xdotool key --window "$main" alt+t
sleep 0.3
xdotool key a
wizard=$(window_named "Add Task")
if [[ -n "$wizard" ]]; then
  sleep 0.5
  shot wizard "$wizard"
  # Next, from the first page's network choice: the focus moves on to the
  # Next button (Back is hidden there).
  import -display "$DISPLAY" -window "$wizard" "$work/page0.png"
  xdotool key --window "$wizard" Tab space
  sleep 0.5
  import -display "$DISPLAY" -window "$wizard" "$work/page1.png"
  # The add-device link is the only blue text on the network page.
  link=$(convert "$work/page1.png" -fuzz 25% -fill black +opaque "#0000FF" -format '%@' info: 2>/dev/null || true)
  if cmp -s "$work/page0.png" "$work/page1.png"; then
    skip router "Tab and Space on the wizard's first page did not turn the page"
  elif [[ ! "$link" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || ((BASH_REMATCH[1] == 0 || BASH_REMATCH[1] > 300)); then
    skip router "no add-device link found on the wizard's second page ($link)"
  else
    x=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2))
    y=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2 - 3))
    xdotool mousemove --window "$wizard" "$x" "$y" click 1
    router=$(window_named "Router Models")
    if [[ -n "$router" ]]; then
      # Choose the second model of the list, as a user would.
      xdotool mousemove --window "$router" 60 36 click 1
      xdotool mousemove --window "$router" 300 240
      sleep 0.5
      shot router "$router"
      xdotool key Escape
    else
      skip router "the add-device link opened no router-model dialog"
    fi
  fi
  xdotool key Escape
else
  skip wizard "Task > Add Task showed no wizard"
  skip router "no wizard to open it from"
fi

if ((${#missing[@]})); then
  echo "Missing: ${missing[*]}" >&2
  exit 1
fi
