#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and fetches the pinned third-party sources.
# A second run only checks and returns quickly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
mkdir -p "$deps"

packages=(
  g++ cmake ninja-build pkg-config make git ca-certificates xz-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libvulkan-dev glslc mesa-vulkan-drivers vulkan-validationlayers
  nlohmann-json3-dev libsimdjson-dev libtomlplusplus-dev libcli11-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libpng-dev libjpeg-dev libtiff-dev libgtk-3-dev libutf8proc-dev
  fonts-dejavu-core fonts-font-awesome
  xvfb xauth xdotool x11-utils openbox imagemagick openssl python3 npm dpkg-dev
  clang-16 libclang-rt-16-dev
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm is only needed when the fonts are not cached yet; a machine with node already has it
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Dear ImGui from Debian's source package, fetched with an apt configuration of our own so the
# system's sources stay untouched. The mirror is the one the system already uses.
imgui_version=1.90.1+ds-1
imgui_dir="$deps/imgui-1.90.1"
if [ ! -f "$imgui_dir/imgui.h" ]; then
  apt_root="$deps/apt"
  mkdir -p "$apt_root/lists/partial" "$apt_root/cache/archives/partial" "$deps/imgui-src"
  mirror=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$mirror" ] || { echo "setup: no Debian mirror found in the apt sources" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_root/sources.list"
  apt_opts=(-o Dir::Etc::SourceList="$apt_root/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o Dir::State::Lists="$apt_root/lists" -o Dir::Cache="$apt_root/cache"
            -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update -q
  (cd "$deps/imgui-src" && apt-get "${apt_opts[@]}" source --download-only "imgui=$imgui_version")
  rm -rf "$imgui_dir.tmp" && mkdir -p "$imgui_dir.tmp"
  tar -xJf "$deps/imgui-src/imgui_1.90.1+ds.orig.tar.xz" -C "$imgui_dir.tmp" --strip-components=1
  rm -rf "$imgui_dir" && mv "$imgui_dir.tmp" "$imgui_dir"
fi

# Fonts carried by the program, from pinned npm packages (no font file is committed).
fonts="$deps/fonts"
if [ ! -f "$fonts/materialdesignicons-webfont.ttf" ] || [ ! -f "$fonts/NotoEmoji-Regular.ttf" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent @mdi/font@7.4.47 @expo-google-fonts/noto-emoji@0.4.7 >/dev/null)
  mkdir -p "$fonts"
  tar -xzf "$tmp/mdi-font-7.4.47.tgz" -C "$tmp" package/fonts/materialdesignicons-webfont.ttf
  cp "$tmp/package/fonts/materialdesignicons-webfont.ttf" "$fonts/"
  tar -xzf "$tmp/expo-google-fonts-noto-emoji-0.4.7.tgz" -C "$tmp" package/400Regular/NotoEmoji_400Regular.ttf
  cp "$tmp/package/400Regular/NotoEmoji_400Regular.ttf" "$fonts/NotoEmoji-Regular.ttf"
  rm -rf "$tmp"
fi
