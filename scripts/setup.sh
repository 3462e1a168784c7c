#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Safe to run again:
# when everything is present it prints nothing and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libbrotli-dev libpng-dev libicu-dev libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 git clang-format-14
  # The sanitizer build: clang with libFuzzer and the sanitizers' runtimes.
  clang-14 libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin fonts-dejavu-core
  xvfb xauth openbox trayer xdotool x11-utils
  chromium
  # The settings window's media-key symbols (⏮ ⏭) in the web views and the browser tests.
  fonts-symbola
  # tabferry.exe: the cross compiler, and Wine with a display of its own for its tests.
  g++-mingw-w64-x86-64-posix wine64 xvfb
  # widl, which turns the WinRT declarations of tunedock.exe (IDL) into a C++ header.
  mingw-w64-tools
  # makensis, which writes the Windows setup program.
  nsis
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Front-end packages, once the front end exists. Vite 8 needs Node 20.19 or newer, which the
# machine brings; Debian's own nodejs is older, so a missing or old Node is an error here.
if [ -f frontend/package.json ]; then
  if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
    echo "setup: the front end needs Node.js 20.19 or newer with npm (found: $(node --version 2>/dev/null || echo none))" >&2
    exit 1
  fi
  if [ ! -d frontend/node_modules ] || [ frontend/package-lock.json -nt frontend/node_modules ]; then
    echo "setup: installing front-end packages"
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
