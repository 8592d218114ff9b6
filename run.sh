#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_deps.sh build
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF > /dev/null
cmake --build build-run -j"$(nproc)"
if [ -x build-run/app/povorot ]; then
  # A folder with the demo "1.bmp", so the right pane has a picture at start.
  mkdir -p build-run/demo
  cp resources/demo/1.bmp build-run/demo/1.bmp
  cd build-run/demo && exec ../app/povorot "$@"
fi
echo "Built build-run/cli/povorot-cli; run it with --help."
