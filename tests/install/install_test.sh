#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR as a package would and checks what
# a desktop installs: the programs, the menu entry, icons, AppStream data and man
# pages. Usage: install_test.sh BUILD_DIR DATA_DIR
set -u
build=$1
data=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
passed=0
failed=0

check() {  # name, command...
  local name=$1
  shift
  if "$@" > "$dest/out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name"
    sed 's/^/  /' "$dest/out"
  fi
}

DESTDIR=$dest cmake --install "$build" --prefix /usr > "$dest/install.log" 2>&1 || { cat "$dest/install.log"; exit 1; }
usr=$dest/usr

for f in bin/povorot bin/povorot-cli share/applications/povorot.desktop \
  share/metainfo/org.povorot.povorot.metainfo.xml share/man/man1/povorot-cli.1.gz share/man/man1/povorot.1.gz \
  share/doc/povorot/copyright share/povorot/1.bmp; do
  check "installed $f" test -f "$usr/$f"
done
for side in 16 32 48 64 128 256; do
  check "icon ${side}" test -f "$usr/share/icons/hicolor/${side}x${side}/apps/povorot.png"
done
check "desktop entry is valid" desktop-file-validate "$usr/share/applications/povorot.desktop"
check "AppStream data is valid" appstreamcli validate --no-net "$usr/share/metainfo/org.povorot.povorot.metainfo.xml"
check "cli version" bash -c "'$usr/bin/povorot-cli' --version | grep -qx 'povorot-cli [0-9.]*'"
check "window version without a display" bash -c "env -u DISPLAY '$usr/bin/povorot' --version | grep -qx 'povorot [0-9.]*'"
check "installed cli converts" bash -c "'$usr/bin/povorot-cli' convert '$data/jpeg/ljt-testorig.jpg' '$dest/photo.png' &&
  '$usr/bin/povorot-cli' info '$dest/photo.png' | grep -qx 'bitmap 227x149 24 PNG'"
check "installed cli draws metafiles through its module" bash -c "'$usr/bin/povorot-cli' render '$data/metafiles/wmf-libwmf-ant.wmf' '$dest/ant.bmp' &&
  '$usr/bin/povorot-cli' info '$dest/ant.bmp' | grep -qx 'bitmap 211x137 24 BI_RGB'"
check "installed cli loads no Qt" bash -c "! ldd '$usr/bin/povorot-cli' | grep -qi qt"
check "installed cli reads TIFF through its module" bash -c "'$usr/bin/povorot-cli' convert '$data/tiff/made-rgb-lzw.tif' '$dest/tiff.png' &&
  '$usr/bin/povorot-cli' info '$dest/tiff.png' | grep -q '^bitmap 227x149 '"
check "installed cli writes HEIC through its module" bash -c "'$usr/bin/povorot-cli' convert '$data/png/basn2c08.png' '$dest/out.heic'"
check "installed modules, one a family" bash -c "ls '$usr/lib/'*/povorot/ '$usr/lib/povorot/' 2>/dev/null | grep -c '^povorot-.*\.so$' | grep -qx 8"
check "man page renders" bash -c "MANWIDTH=80 man -P cat -l '$usr/share/man/man1/povorot-cli.1.gz' | grep -q 'rotate IN OUT'"
check "man page matches --help" bash -c "MANWIDTH=200 man -P cat -l '$usr/share/man/man1/povorot-cli.1.gz' | grep -q 'the top-left 20 x 20 pixels ten times enlarged'"

check "window's man page keeps its Cyrillic" bash -c "LC_ALL=C.UTF-8 MANWIDTH=200 man -P cat -l '$usr/share/man/man1/povorot.1.gz' | grep -q 'Открыть'"
check "start picture is a bitmap" bash -c "'$usr/bin/povorot-cli' info '$usr/share/povorot/1.bmp' | grep -q '^bitmap '"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
