#!/usr/bin/env bash
# usage: check_package.sh CPACK LINTIAN BUILD_DIR SOURCE_DIR VERSION
# Packs the build in BUILD_DIR into a Debian package in a temporary folder and
# checks it: its control fields, its exact file list, lintian, and its
# programs run from a temporary root that dpkg -x unpacked it into. Nothing is
# installed on the machine; outside the temporary folder, only CPack's install
# step writes, into BUILD_DIR/install_manifest.txt.
set -euo pipefail
cpack=$1 lintian=$2 build=$3 source=$4 version=$5
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package check: $*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not pack the build"; }
deb="$work/out/softphone_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "cpack made no $(basename "$deb"): $(ls "$work/out")"
echo "packed $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"

# The control fields. Library dependencies come from the binaries, so the
# libraries the program links must be there without a hand-written list.
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == softphone ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version), not $version"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture: $(field Architecture)"
depends="$(field Depends)"
# The packages' names alone, one per line, without their versions.
depends_names="$(sed 's/([^)]*)//g; s/ //g' <<<"$depends" | tr ',' '\n')"
for needed in libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libgtk-3-0 libglib2.0-0 libsystemd0 libstdc++6 xvfb bubblewrap gstreamer1.0-plugins-good gstreamer1.0-plugins-bad; do
  grep -qxF "$needed" <<<"$depends_names" || fail "Depends lacks $needed: $depends"
done
[[ "$(field Recommends)" == webkit2gtk-driver ]] || fail "Recommends: $(field Recommends)"
dpkg-deb --info "$deb"

# Exactly the files the package is meant to hold, owned by root: nothing from
# the build tree, no test or benchmark programs.
dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
if ! diff -u "$here/expected_contents.txt" "$work/files"; then
  fail "the package's files differ from tests/package/expected_contents.txt (- expected, + packed)"
fi
if awk '$2 != "root/root"' "$work/contents" | grep .; then
  fail "files above are not owned by root"
fi

# Debian's own check: no errors and no warnings.
"$lintian" --allow-root --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian" >&2; fail "lintian does not pass the package"; }
cat "$work/lintian"

# Unpacked into a temporary root, the programs run from there.
root="$work/root"
dpkg -x "$deb" "$root"
[[ "$("$root/usr/bin/softphone" --version)" == "softphone $version" ]] || fail "softphone --version"
[[ "$("$root/usr/bin/softphone-timeline" --version)" == "softphone-timeline $version" ]] ||
  fail "softphone-timeline --version"
[[ "$("$root/usr/bin/softphone-driver" --version)" == "softphone-driver $version" ]] ||
  fail "softphone-driver --version"

# The packaged types folder, installed by npm into a TypeScript project of
# its own, gives it both declaration files, under the project's version.
types="$root/usr/share/softphone/types"
[[ "$(node -p "require('$types/package.json').version")" == "$version" ]] || fail "the types' package.json version"
[[ -f "$source/tests/web/node_modules/typescript/package.json" ]] ||
  fail "TypeScript is not installed: run  npm ci --prefix $source/tests/web"
SOFTPHONE_TYPES_DIR="$types" node --test "$source/tests/web/types_package.test.js" >"$work/types.log" 2>&1 ||
  { cat "$work/types.log" >&2; fail "npm and TypeScript do not take the packaged types"; }
echo "the packaged types install with npm and type-check"

# Each man page names every option its program's --help lists.
for program in softphone softphone-timeline softphone-driver; do
  page="$(zcat "$root/usr/share/man/man1/$program.1.gz" | sed 's/\\-/-/g')"
  for option in $("$root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$page" || fail "man page $program(1) does not name $option"
  done
done

# A whole call through the packaged demo app, headless: the installed program
# finds its web app beside itself. The mark shows it was not the source tree's.
echo '<meta name="softphone-package-check" content="unpacked">' >>"$root/usr/share/softphone/web/index.html"
mkdir -p "$work/home"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
  "$root/usr/bin/softphone" --headless --automation \
  --automation-script "$here/packaged_app_check.js" --automation-script "$source/demo/tour.js" \
  --data-dir "$work/data" >"$work/run.out" 2>"$work/run.err" || status=$?
if ((status != 0)) || ! grep -qE 'tour +done' "$work/run.out"; then
  cat "$work/run.out" "$work/run.err" >&2
  fail "the packaged program's headless call ended with status $status"
fi
grep -E 'tour|screen' "$work/run.out"
echo "package check passed"
