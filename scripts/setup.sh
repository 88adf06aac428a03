#!/usr/bin/env bash
# Installs what Tessan needs on Debian 12, through apt (as root or through sudo). Two lists:
#
#   scripts/setup.sh           building and running the program: compilers, libraries, and what
#                              runs it without a display. No Node.js, no npm, no test tool.
#   scripts/setup.sh --tests   that, and the tests, benchmarks and fuzzing: clang, Google Test and
#                              Benchmark, the WebDriver, weston, Node.js and npm (Debian's own
#                              Node.js 18 will do; a newer one already present is used as it is),
#                              then the page's test packages through npm from package-lock.json.
#
# --check installs nothing: it names what is missing and fails when anything is. --list prints the
# packages of the chosen lists. Quick when all is present already.
set -euo pipefail
cd "$(dirname "$0")/.."

program=(
  # build
  g++ cmake ninja-build pkg-config
  # core libraries
  nlohmann-json3-dev libbrotli-dev brotli libspng-dev libjpeg62-turbo-dev libzxing-dev libzbar-dev
  # the program
  libgtk-4-dev libwebkitgtk-6.0-dev libglib2.0-dev-bin libsqlite3-dev
  # running without a display: an invisible X server, a session bus of its own and the
  # accessibility bus GTK looks for on it
  xvfb xauth dbus-daemon at-spi2-core
)

tests=(
  # the source checks, over the files git knows: formatting (Prettier comes from npm) and
  # clang-tidy
  clang-format clang-tidy git
  # backend tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzers (clang with its libFuzzer and sanitizer runtimes); peak memory of the bad-input sweep
  clang libclang-rt-14-dev time
  # end-to-end tests: a headless Wayland compositor with its screenshooter, the WebDriver for
  # WebKitGTK, trusted input, X11 window properties (xprop)
  weston webkit2gtk-driver xdotool x11-utils
  # appearance tests: GNOME's interface settings (through GSettings' keyfile backend)
  gsettings-desktop-schemas
  # screen-reader tests: Orca with its speech server and voice, the AT-SPI bindings for Python
  orca speech-dispatcher speech-dispatcher-espeak-ng python3-gi gir1.2-atspi-2.0
  # the package and its tests: the Debian package build (debhelper; the build-essential set that
  # dpkg-buildpackage asks for comes with the build list), lintian, hardening-check (devscripts),
  # the manual page check, desktop entry and metainfo checks, link opening
  dpkg-dev debhelper lintian devscripts man-db file desktop-file-utils appstream xdg-utils
  libglib2.0-bin
  # tools/icon/make_icons.sh: the SVG loader and png2icns
  librsvg2-common icnsutils
  # the picture benchmark's comparison: ZXing's own command-line reader
  zxing-cpp-tools
)

mode=install
with_tests=no
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=yes ;;
    --check) mode=check ;;
    --list) mode=list ;;
    *)
      echo "usage: scripts/setup.sh [--tests] [--check | --list]" >&2
      exit 2
      ;;
  esac
done

packages=("${program[@]}")
[ "$with_tests" = no ] || packages+=("${tests[@]}")

if [ "$mode" = list ]; then
  printf '%s\n' "${packages[@]}"
  [ "$with_tests" = no ] || printf '%s\n' nodejs npm
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Any Node.js and npm on PATH will do: Debian's own, or a newer one installed from elsewhere, which
# apt must then leave alone.
if [ "$with_tests" = yes ]; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

if [ "$mode" = check ]; then
  if ((${#missing[@]})); then
    echo "setup: missing ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: everything is installed"
  exit 0
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

[ "$with_tests" = yes ] || exit 0

# The page's test packages declare Node.js 18 or later (jsdom 26 is the last release for 18).
if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
  echo "setup: Node.js $(node --version) is too old for the page tests; 18 or later is needed" >&2
  exit 1
fi

# npm packages, from the lockfile, only when it changed since the last install. Their declared
# engines all accept Node.js 18, Debian 12's own.
stamp=node_modules/.tessan-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
