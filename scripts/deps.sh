#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing.
#   scripts/deps.sh build     what building the programs needs (the demo needs no more)
#   scripts/deps.sh test      that and what the tests run against (the default)
#   scripts/deps.sh package   that and the Debian packaging tools
# Further arguments that are no group are package names, installed the same way.
set -euo pipefail

build=(
  cmake make g++ pkg-config
  qt6-base-dev libgl-dev
  libcli11-dev nlohmann-json3-dev libssl-dev libudev-dev libcpp-httplib-dev libsqlite3-dev libpq-dev
  fonts-dejavu-core fonts-liberation
)
test=(
  "${build[@]}"
  libgtest-dev libbenchmark-dev
  scdoc librsvg2-bin
  clang-format
  xvfb xauth python3-xlib qt6-wayland qt6-translations-l10n
  ser2net umockdev libumockdev-dev
  chromium chromium-driver python3-selenium
  postgresql sqlite3
)
package=(
  "${build[@]}"
  scdoc librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db piuparts mmdebstrap
  systemd jq
)

packages=()
[ $# -eq 0 ] && set -- test
for word in "$@"; do
  case $word in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    *) packages+=("$word") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
