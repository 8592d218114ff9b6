#!/usr/bin/env bash
# Builds a Release Debian package with CPack (povorot_VERSION_amd64.deb in
# build-package/) and shows what lintian says of it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh build package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF > /dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB > /dev/null)
deb=$(ls build-package/povorot_*_*.deb)
echo "$deb"
lintian --no-tag-display-limit "$deb" || true
