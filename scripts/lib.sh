# Shared by scripts/test and scripts/run: installs what is missing and builds.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

# Debian packages the project builds, tests and runs with.
PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libglib2.0-dev libsystemd-dev libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  # softphone-driver's HTTP server and client.
  libsoup-3.0-dev
  # The web process sandbox.
  bubblewrap xdg-dbus-proxy
  # MediaRecorder as audio/mp4: WebKit's recorder runs GStreamer's
  # uritranscodebin and records AAC with voaacenc, and playback decodes AAC
  # with faad, all three of this package alone (libav and ugly not needed).
  gstreamer1.0-plugins-bad
  # Media of the bundle: WAV (wavparse) and MP3 (mpg123audiodec) decoding.
  gstreamer1.0-plugins-good
  xvfb xauth
  # The Debian package: its man pages, its dependencies and Debian's checks.
  help2man dpkg-dev lintian
  # The Python, pytest and Ruby WebDriver recipes of docs/testing-web-apps.md, run as tests.
  python3-selenium python3-pytest python3-pytest-xdist ruby ruby-selenium-webdriver
  # Selenium Grid's hub and relay node in front of softphone-driver, run as a test.
  openjdk-17-jre-headless
  clang-14 libclang-rt-14-dev
  nodejs
)

# Each step with the minutes and seconds since the script began.
log() { printf '\n== %s (%d:%02d)\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }

install_missing_packages() {
  local missing=()
  # Some machines carry a Node.js build that ships its own npm; Debian's npm
  # would clash with it, so it is only added where no npm exists.
  if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
  for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return
  fi
  log "Installing ${missing[*]}"
  local sudo=()
  if [[ "$(id -u)" != 0 ]]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build PRESET [cmake options...] [--target NAME]
# PRESET names a configure and build preset of CMakePresets.json, which says
# where it builds and how. CMake's status lines are left out; its warnings
# (standard error) show.
configure_and_build() {
  local preset="$1"
  shift
  local options=() targets=()
  while (($#)); do
    if [[ "$1" == --target ]]; then
      targets+=(--target "$2")
      shift 2
    else
      options+=("$1")
      shift
    fi
  done
  (cd "$ROOT" && cmake --preset "$preset" "${options[@]}" >/dev/null)
  (cd "$ROOT" && cmake --build --preset "$preset" -j "$JOBS" "${targets[@]}")
}

# The web checks' packages from the npm registry, as tests/web pins them:
# TypeScript for the type check, selenium-webdriver for the WebDriver tests.
# npm keeps a copy of the lock it installed from; one older than the lock
# means the pins changed since.
install_web_tooling() {
  local web="$ROOT/tests/web"
  if [[ ! "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ]]; then
    log "Installing the web checks' packages"
    # No install scripts: none of these needs one, and some of WebdriverIO's
    # would look for browser drivers to download.
    npm ci --prefix "$web" --no-audit --no-fund --ignore-scripts
  fi
}

# run_tests PRESET [ctest options...]: the test preset of that name.
run_tests() {
  (cd "$ROOT" && ctest --preset "$@")
}
