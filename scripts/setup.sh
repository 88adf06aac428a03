#!/usr/bin/env bash
# Installs everything Tessan needs to build, run and test on Debian 12: Debian packages through apt,
# page test packages through npm from the committed lockfile. Quick when all is present already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake ninja-build pkg-config clang-format
  # core libraries
  nlohmann-json3-dev libbrotli-dev brotli libspng-dev libjpeg62-turbo-dev libzxing-dev libzbar-dev
  # the program
  libgtk-4-dev libwebkitgtk-6.0-dev libadwaita-1-dev libglib2.0-dev-bin libsqlite3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzers (clang with its libFuzzer and sanitizer runtimes); peak memory of the bad-input sweep
  clang libclang-rt-14-dev time
  # end-to-end tests: an X display, a headless Wayland compositor with its screenshooter, the
  # WebDriver for WebKitGTK, trusted input
  xvfb xauth weston webkit2gtk-driver xdotool
  # appearance tests: GNOME's interface settings (through GSettings' keyfile backend), a private bus
  gsettings-desktop-schemas dbus-daemon
  # the package and its tests: .deb dependencies, desktop entry and metainfo checks, link opening
  dpkg-dev file desktop-file-utils appstream xdg-utils libglib2.0-bin
  # backend/src/gtk/tools/make_icons.sh: the SVG loader and png2icns
  librsvg2-common icnsutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The page tests need Node.js 20.19 or later (the jsdom version in the lockfile asks for it).
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "setup: Node.js $(node --version) is too old for the page tests; 20.19 or later is needed" >&2
  exit 1
fi

# npm packages, from the lockfile, only when it changed since the last install.
stamp=node_modules/.tessan-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
