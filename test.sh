#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_deps.sh build test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DPOVOROT_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build -j"$(nproc)"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
