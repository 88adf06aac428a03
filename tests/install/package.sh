#!/usr/bin/env bash
# Builds the Debian package from debian/ (build-deb.sh) and checks it as a user's system would take
# it: its control fields and Depends, its exact contents, the desktop entry and metainfo, and a dpkg
# install and removal in a scratch root. Leaves the packages in <work> and the unpacked package in
# <work>/root for the lintian, hardening and link tests.
#   tests/install/package.sh <source dir> <work dir>
set -euo pipefail
source=$(cd "$1" && pwd)
work=$2
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the package build needs is what the set-up's build list installs (debhelper aside, which
# comes with the test tools).
build_list=$("$source/scripts/setup.sh" --list)
build_depends=$(awk '/^Build-Depends:/ { on = 1; next } /^[^ ]/ { on = 0 } on' "$source/debian/control" |
  sed 's/[ ,]//g; s/(.*//' | grep -vx 'debhelper-compat')
[ -n "$build_depends" ] || fail "debian/control names no Build-Depends"
for package in $build_depends; do
  grep -qx "$package" <<<"$build_list" || fail "Build-Depends has $package, which scripts/setup.sh lacks"
done

"$(dirname "$0")/build-deb.sh" "$source" "$work"
deb=$work/tessan_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb"
echo "built $deb"

# Control fields; Depends is what dpkg-shlibdeps found in the program's libraries.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessan ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version)"
[ "$(field Section)" = net ] || fail "section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libgtk-4-1 libwebkitgtk-6.0-4 libjavascriptcoregtk-6.0-1 \
  libglib2.0-0 libbrotli1; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib"
done

# Exactly the program, its manual page, its desktop data and the documents Debian asks of every
# package; no test helper, benchmark or runner.
app=app.tessan.Client
hicolor=./usr/share/icons/hicolor
expected=$(sort <<LIST
./usr/bin/tessan
./usr/share/applications/$app.desktop
./usr/share/doc/tessan/changelog.gz
./usr/share/doc/tessan/copyright
./usr/share/man/man1/tessan.1.gz
./usr/share/metainfo/$app.metainfo.xml
$hicolor/scalable/apps/$app.svg
$hicolor/16x16/apps/$app.png
$hicolor/32x32/apps/$app.png
$hicolor/128x128/apps/$app.png
$hicolor/512x512/apps/$app.png
LIST
)
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "package contents differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share
# One version throughout: the changelog's is the project's, the manual page's and (below) the
# metainfo's newest release.
upstream=${version%-*}
grep -q "^project(tessan VERSION $upstream " "$source/CMakeLists.txt" ||
  fail "CMakeLists.txt does not give the version $upstream"
manual=$share/man/man1/tessan.1.gz
zcat "$manual" | grep -q "^\.TH TESSAN 1 .* \"tessan $upstream\"" ||
  fail "the manual page is not of version $upstream"
# The manual page as man formats it: no warning from the formatter.
warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
[ -x "$root/usr/bin/tessan" ] || fail "the program is not executable"
if ldd "$root/usr/bin/tessan" | grep 'not found'; then fail "the program misses libraries"; fi
# The shipped program has no path to WebDriver control: it does not even link the engine's call
# that allows it (only the program built for the end-to-end tests does).
symbols=$(readelf --dyn-syms -W "$root/usr/bin/tessan")
if grep -q webkit_web_context_set_automation_allowed <<<"$symbols"; then
  fail "the program can allow WebDriver control"
fi

# The program goes by the same id, as a whole string (not only inside the icon's resource name):
# desktops match its windows to the entry by it.
LC_ALL=C grep -qaP "\\x00${app//./\\.}\\x00" "$root/usr/bin/tessan" ||
  fail "the program does not carry the id $app"

# Each PNG icon has the size of its folder (width and height are bytes 16 to 23).
for png in "$share"/icons/hicolor/*x*/apps/$app.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "${w}x${h}" = "$size" ] || fail "$png is ${w}x${h}"
done

# The desktop entry and the metainfo as the tools of the desktops read them.
desktop=$share/applications/$app.desktop
metainfo=$share/metainfo/$app.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate --pedantic"
# The tree check also finds the desktop entry the metainfo launches.
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli validate-tree"
grep -qx 'MimeType=x-scheme-handler/tessan5;' "$desktop" || fail "no tessan5 scheme handler"
grep -qx 'Exec=tessan %u' "$desktop" || fail "Exec is not 'tessan %u'"
grep -qx "Icon=$app" "$desktop" || fail "Icon is not $app"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app.desktop"
# Russian users find and read it in their language; X11 desktops tie the window to the entry by its
# class (the window test reads the class the program really sets).
grep -q '^Keywords\[ru\]=.*туннель' "$desktop" || fail "no Russian keywords"
grep -qx 'StartupWMClass=tessan' "$desktop" || fail "StartupWMClass is not tessan"
grep -q '<project_license>[^<]' "$metainfo" || fail "the metainfo names no licence of the project"
grep -q '<developer_name>[^<]' "$metainfo" || fail "the metainfo names no developer"
for tag in name summary p; do
  grep -q "<$tag xml:lang=\"ru\">" "$metainfo" || fail "the metainfo has no Russian <$tag>"
done
grep -Pzoq '<release version="[^"]*" date="[^"]*">\s*<description>' "$metainfo" ||
  fail "the newest release has no notes"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
[ "$newest" = "${version%-*}" ] || fail "the metainfo's newest release is $newest, the package $version"

# The dependencies resolve on this system.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot install the package here"; }

# dpkg installs and removes the package in a scratch root of its own, leaving nothing behind.
# The scratch database has no libraries, so only the dependency check is relaxed.
scratch=$work/scratch
mkdir -p "$scratch/var/lib/dpkg/updates" "$scratch/var/lib/dpkg/info"
touch "$scratch/var/lib/dpkg/status"
opts=(--root="$scratch" --log=/dev/null --force-depends)
[ "$(id -u)" = 0 ] || opts+=(--force-not-root)
dpkg "${opts[@]}" --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --install"; }
[ "$(dpkg-query --root="$scratch" -W -f='${Status}' tessan)" = "install ok installed" ] ||
  fail "not installed in the scratch root"
[ -x "$scratch/usr/bin/tessan" ] || fail "no program in the scratch root"
dpkg "${opts[@]}" --purge tessan >/dev/null || fail "dpkg --purge"
left=$(cd "$scratch" && find . -not -type d -not -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "left after removal: $left"
dpkg-query --root="$scratch" -W tessan >/dev/null 2>&1 && fail "still known after removal"
echo "package checks passed"
