#!/usr/bin/env bash
# Screenshots of QVDesk as a user sees it: under a virtual X display (Xvfb),
# against a real QVService, once per shipped language, with the Task menu and
# the Languages submenu open. Each run ends the way a user ends it (Task >
# Exit from the keyboard) and checks the exit code 0.
# Usage: scripts/desk-screenshots.sh [output folder]   (default build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
bin="$root/build/bin"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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

mkdir -p "$work/pipe" "$work/units" "$work/runtime"
cat >"$work/quorvane.conf" <<CONF
[Pipe]
Directory=$work/pipe
[Service]
KeyFile=$work/key/machine.key
UnitDirectory=$work/units
[Desk]
RegistryFile=$work/registry.ini
CONF
export QUORVANE_CONF="$work/quorvane.conf" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/service"
cp "$bin/QVService" "$bin/Router.qvi" "$work/service/"
"$work/service/QVService" &
pids+=($!)
for _ in $(seq 100); do [[ -S "$work/pipe/Quorvane" ]] && break; sleep 0.1; done

shot() { import -display "$DISPLAY" -window root "$out/$1.png"; echo "$out/$1.png"; }

for language in English ChineseGB ChineseBig5; do
  printf '[Quorvane]\nLanguageFile=%s.ini\n' "$language" >"$work/registry.ini"
  "$bin/QVDesk" &
  desk=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1) && [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || { echo "QVDesk showed no window" >&2; exit 1; }
  # No window manager runs here: the focus comes from a click, as a user gives it.
  xdotool windowfocus --sync "$window"
  sleep 1
  shot "main-$language"
  xdotool key --window "$window" alt+s
  sleep 0.5
  xdotool key Down Right
  sleep 0.5
  shot "languages-$language"
  xdotool key Escape Escape Escape
  sleep 0.3
  xdotool key --window "$window" alt+t
  sleep 0.5
  shot "task-menu-$language"
  xdotool key x
  code=0
  wait "$desk" || code=$?
  echo "QVDesk ($language) ended with exit code $code"
  [[ $code -eq 0 ]] || exit 1
done

# Without the service: the message at the first activation.
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true
printf '[Quorvane]\nLanguageFile=ChineseGB.ini\n' >"$work/registry.ini"
"$bin/QVDesk" &
desk=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1) && [[ -n "$window" ]] && break
  sleep 0.1
done
xdotool windowfocus --sync "$window"
sleep 1
shot "no-service-ChineseGB"
xdotool key Return
sleep 0.5
xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+t
sleep 0.3
xdotool key x
code=0
wait "$desk" || code=$?
echo "QVDesk (no service) ended with exit code $code"
[[ $code -eq 0 ]]
