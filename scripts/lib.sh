# Shared by scripts/test and scripts/run: installs what is missing and builds.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

# Debian packages the project builds, tests and runs with.
PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libglib2.0-dev libsystemd-dev libgtk-4-dev libwebkitgtk-6.0-dev webkit2gtk-driver
  xvfb xauth
  nodejs
)

log() { printf '\n== %s\n' "$*"; }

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

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j "$JOBS"
}

# TypeScript for the web app's type check, from the npm registry.
install_web_tooling() {
  if [[ ! -d "$ROOT/tests/web/node_modules/typescript" ]]; then
    log "Installing the web app's type checker"
    npm ci --prefix "$ROOT/tests/web" --no-audit --no-fund
  fi
}
