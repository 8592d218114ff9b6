#!/usr/bin/env bash
# Installs the Debian packages the named purpose needs, only those missing.
# Usage: scripts/install_deps.sh build|gui|test|fuzz|bench|peers|screenshot|package ...
set -euo pipefail

packages=(g++ cmake make pkg-config parallel help2man desktop-file-utils appstream man-db libpng-dev zlib1g-dev libisal-dev liblcms2-dev libheif-dev libwebp-dev libtiff-dev libdeflate-dev libgif-dev libjxl-dev libimagequant-dev libjpeg-dev libturbojpeg0-dev libgtest-dev libgmock-dev qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-symbola)
for purpose in "$@"; do
  case "$purpose" in
    build | gui) ;;
    test) packages+=(libjpeg-turbo-progs) ;;
    fuzz) packages+=(clang libclang-rt-14-dev python3-pil) ;;
    bench) packages+=(libbenchmark-dev hyperfine) ;;
    peers) packages+=(libvips-tools python3-pil python3-numpy imagemagick hyperfine libjpeg-turbo-progs) ;;
    screenshot) packages+=(xvfb xauth imagemagick) ;;
    package) packages+=(dpkg-dev lintian) ;;
    *) echo "unknown purpose: $purpose" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
