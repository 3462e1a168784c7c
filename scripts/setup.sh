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

# The Windows build's own dependencies, which Debian does not package for mingw-w64, kept
# in .deps/ (never committed). Each step does nothing when its result is already there.
# A dependency that cannot be had is said here; the Windows build then stops at configure
# time with the same words, rather than building a program without its pages.
deps=.deps
deps_failed=0

# Microsoft's WebView2 SDK (NuGet package Microsoft.Web.WebView2): the header the Win32
# shell compiles against, and WebView2Loader.dll, which ships beside the programs with the
# package's licence. Restored with the .NET SDK's own client from a throw-away project; the
# version is pinned here and in cmake/WindowsDeps.cmake.
webview2_version=1.0.3719.77
webview2_dir="$deps/nuget/microsoft.web.webview2/$webview2_version"
if [ ! -f "$webview2_dir/build/native/include/WebView2.h" ]; then
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "setup: the Windows build needs Microsoft.Web.WebView2 $webview2_version from NuGet," \
         "restored with 'dotnet', which is missing: install the .NET SDK and run setup again" >&2
    deps_failed=1
  else
    echo "setup: restoring Microsoft.Web.WebView2 $webview2_version"
    restore_dir="$(mktemp -d)"
    # The SDK's own framework, whose reference pack it carries: nothing else is downloaded.
    dotnet_major="$(dotnet --version 2>/dev/null | cut -d. -f1)"
    cat >"$restore_dir/restore.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net${dotnet_major}.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$webview2_version]" />
  </ItemGroup>
</Project>
PROJ
    if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
        dotnet restore "$restore_dir/restore.csproj" --packages "$PWD/$deps/nuget" >"$restore_dir/log" 2>&1 ||
        [ ! -f "$webview2_dir/build/native/include/WebView2.h" ]; then
      cat "$restore_dir/log" >&2
      echo "setup: could not restore Microsoft.Web.WebView2 $webview2_version from NuGet" \
           "(see dotnet's output above); the Windows build needs it" >&2
      deps_failed=1
    fi
    rm -rf "$restore_dir"
  fi
fi

# The Brotli reference decoder, which the Windows build compiles (the page's assets are
# embedded as Brotli streams): Debian's own `brotli` source package, fetched by apt with a
# sources list and lists folder of our own, so the system's apt set-up is left as it is.
# apt checks the files against the archive's signed index.
brotli_dir="$deps/brotli"
if [ ! -f "$brotli_dir/c/dec/decode.c" ]; then
  echo "setup: fetching the brotli source package"
  apt_dir="$PWD/$deps/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/none"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o Debug::NoLocking=1 -qq)
  if apt-get "${apt_opts[@]}" update >"$apt_dir/log" 2>&1 &&
     (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source --download-only brotli) >>"$apt_dir/log" 2>&1 &&
     orig=("$apt_dir"/src/brotli_*.orig.tar.gz) && [ -f "${orig[0]}" ]; then
    rm -rf "$brotli_dir.new" && mkdir -p "$brotli_dir.new"
    tar -xzf "${orig[0]}" -C "$brotli_dir.new" --strip-components=1
    rm -rf "$brotli_dir" && mv "$brotli_dir.new" "$brotli_dir"
    rm -rf "$apt_dir"
  else
    cat "$apt_dir/log" >&2
    echo "setup: could not fetch Debian's brotli source package (see apt's output above);" \
         "the Windows build needs its decoder" >&2
    deps_failed=1
  fi
fi

exit "$deps_failed"
