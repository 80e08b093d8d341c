# Shared by the screenshot scripts (source it, do not run it): QVDesk and a
# real QVService under a private virtual X display (Xvfb), in a temporary
# folder with its own quorvane.conf. The serial ports lead nowhere, the
# computer commands do nothing, and the pipe, machine key, unit folder and
# registry file all live in that folder; it and every process started here
# go when the sourcing script ends.
#
#   session_begin OUT     the display, the folder ($work) and the conf; the
#                         shots go to OUT ($out, made when missing)
#   service_start         QVService from $work/service/ (put Router.qvi and
#                         Task.qvt there first); waits for its pipe
#   service_stop          ends it
#   desk_language NAME    the language QVDesk chooses next (NAME.ini)
#   desk_start            QVDesk, focused once its main window shows
#                         ($desk_pid, $main_window)
#   desk_exit             Task > Exit from the keyboard; fails unless QVDesk
#                         ends with exit code 0
#   window_named TITLE    the visible window of exactly that title (waits up
#                         to 10 s; empty when none shows)
#   shot NAME [WINDOW]    $out/NAME.png of WINDOW, or of the whole screen
# Needs: Xvfb, xdotool, ImageMagick (scripts/install-deps.sh installs them).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="$root/build/bin"
session_pids=()

session_end() {
  # The programs first, the display last.
  local i
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do kill "${session_pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${work:-}" ]] && rm -rf "$work"
}

session_begin() {
  out=$(mkdir -p "$1" && cd "$1" && pwd)
  work=$(mktemp -d)
  trap session_end EXIT

  # A display of our own: the first free number from 90.
  local display=90
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
  session_pids+=($!)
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
  desk_language English
}

service_start() {
  cp "$bin/QVService" "$work/service/"
  [[ -e "$work/service/Router.qvi" ]] || cp "$bin/Router.qvi" "$work/service/"
  rm -f "$work/pipe/Quorvane"
  "$work/service/QVService" &
  service_pid=$!
  session_pids+=($service_pid)
  for _ in $(seq 100); do [[ -S "$work/pipe/Quorvane" ]] && return 0; sleep 0.1; done
  echo "QVService made no pipe" >&2
  return 1
}

service_stop() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
}

desk_language() { printf '[Quorvane]\nLanguageFile=%s.ini\n' "$1" >"$work/registry.ini"; }

window_named() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) && [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}

desk_start() {
  "$bin/QVDesk" &
  desk_pid=$!
  session_pids+=($desk_pid)
  main_window=$(window_named Quorvane)
  [[ -n "$main_window" ]] || { echo "QVDesk showed no window" >&2; return 1; }
  # No window manager runs here: the focus is given as a click would give it.
  xdotool windowfocus --sync "$main_window"
  # The first activation loads the language and asks for the task list.
  sleep 1.5
}

desk_exit() {
  xdotool windowfocus --sync "$main_window"
  xdotool key --window "$main_window" alt+t
  sleep 0.3
  xdotool key x
  local code=0
  wait "$desk_pid" || code=$?
  echo "QVDesk ended with exit code $code"
  [[ $code -eq 0 ]]
}

shot() {
  import -display "$DISPLAY" -window "${2:-root}" "$out/$1.png"
  echo "$out/$1.png"
}
