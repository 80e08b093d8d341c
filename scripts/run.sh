#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts QVService in
# the foreground with a configuration of its own under run/ (pipe folder,
# machine key and unit folder there), so it runs without root. Ctrl-C stops it.
# Its data files (Router.qvi, Task.qvt) lie beside it in build/bin/.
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

echo "Starting $root/build/bin/QVService with $conf (Ctrl-C stops it)."
export QUORVANE_CONF="$conf"
exec "$root/build/bin/QVService"
