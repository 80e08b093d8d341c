#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts QVService in
# the background and QVDesk in front, both with a configuration of their own
# under run/ (pipe folder, machine key and unit folder there), so they run
# without root; run/runtime/ is their runtime folder when the session has
# none. Closing QVDesk stops the service. Without a display only the service
# runs, in the foreground, until Ctrl-C.
# The service's data files (Router.qvi, Task.qvt) and its one-copy lock
# (QVService.lock) lie beside it in build/bin/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" xchm xdg-utils  # a viewer for Help.chm, opened as the desktop does
"$root/scripts/build.sh"

run_dir="$root/run"
mkdir -p "$run_dir/pipe" "$run_dir/units"
conf="$run_dir/quorvane.conf"
cat >"$conf" <<CONF
[Pipe]
Directory=$run_dir/pipe

[Service]
KeyFile=$run_dir/key/machine.key
UnitDirectory=$run_dir/units
CONF
export QUORVANE_CONF="$conf"
# Qt wants a private runtime folder and warns without one; a root shell (su,
# sudo) often has none.
if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -d "$XDG_RUNTIME_DIR" ]]; then
  export XDG_RUNTIME_DIR="$run_dir/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi
bin="$root/build/bin"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set), so QVDesk cannot show its window."
  echo "Starting only $bin/QVService with $conf, in the foreground (Ctrl-C stops it)."
  exec "$bin/QVService"
fi

echo "Starting $bin/QVService in the background and $bin/QVDesk with $conf."
echo "Closing QVDesk stops the service."
started="$run_dir/.service-started"
touch "$started"
"$bin/QVService" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT
# The desk asks for the task list as soon as its window is up: wait until the
# service has made its pipe (a newer socket file than the start mark).
for _ in $(seq 100); do
  [[ -S "$run_dir/pipe/Quorvane" && "$run_dir/pipe/Quorvane" -nt "$started" ]] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "QVService ended early." >&2; exit 1; }
  sleep 0.1
done
"$bin/QVDesk"
