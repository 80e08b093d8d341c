#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the programs.
# So far there is no program to start yet: this builds everything into build/bin/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
echo "Built into $root/build/bin/ (no program to start yet)."
