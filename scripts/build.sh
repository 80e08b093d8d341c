#!/usr/bin/env bash
# Configures and builds Quorvane into build/ (programs and libraries land in build/bin/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=${QUORVANE_BUILD_TYPE:-RelWithDebInfo}
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$root/build"
