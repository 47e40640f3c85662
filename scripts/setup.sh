#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and fetches the pinned third-party sources.
# Needs only bash and the tools of a minimal Debian (make itself is installed here).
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
  xvfb xauth xdotool x11-utils openbox imagemagick openssl python3 dpkg-dev
  clang-16 libclang-rt-16-dev
)

# The temporary folders of this run go with it, however it ends.
tmp_dirs=()
trap 'rm -rf "${tmp_dirs[@]}"' EXIT

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

apt_updated=0
install_packages() {
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    cat >&2 <<EOF
setup: these Debian packages are missing: $*
setup: installing them needs root, and sudo is not installed. Either run scripts/setup.sh once as
setup: root (su -c scripts/setup.sh), or have root install sudo and let you use it:
setup:   su -c 'apt-get install -y sudo && usermod -aG sudo $(id -un)'    (then log in again)
EOF
    exit 1
  fi
  echo "setup: installing $*"
  if [ "$apt_updated" = 0 ]; then
    as_root apt-get update -q
    apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# One look at dpkg's database for all of them: one per package made every later run slow.
# It fails when it knows some of them not at all, after listing the others.
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  install_packages "${missing[@]}"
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
  tmp_dirs+=("$imgui_dir.tmp")
  rm -rf "$imgui_dir.tmp" && mkdir -p "$imgui_dir.tmp"
  tar -xJf "$deps/imgui-src/imgui_1.90.1+ds.orig.tar.xz" -C "$imgui_dir.tmp" --strip-components=1
  rm -rf "$imgui_dir" && mv "$imgui_dir.tmp" "$imgui_dir"
fi

# Fonts carried by the program, from pinned npm packages (no font file is committed). npm itself is
# installed only when they must be fetched.
fonts="$deps/fonts"
mdi=@mdi/font@7.4.47
emoji=@expo-google-fonts/noto-emoji@0.4.7
if [ ! -f "$fonts/materialdesignicons-webfont.ttf" ] || [ ! -f "$fonts/NotoEmoji-Regular.ttf" ]; then
  command -v npm >/dev/null 2>&1 || install_packages npm
  tmp=$(mktemp -d)
  tmp_dirs+=("$tmp")
  echo "setup: fetching the fonts $mdi and $emoji with npm"
  if ! (cd "$tmp" && npm pack --loglevel=error "$mdi" "$emoji" >/dev/null 2>npm-errors.txt); then
    sed 's/^/  npm: /' "$tmp/npm-errors.txt" >&2
    cat >&2 <<EOF
setup: npm could not fetch the font packages $mdi and $emoji (its messages are above).
setup: What you can do, then run the command again:
setup:  - behind a proxy: export https_proxy=http://HOST:PORT, or: npm config set proxy http://HOST:PORT
setup:  - on a network that presents a certificate of its own: export NODE_EXTRA_CA_CERTS=/path/to/its-ca.pem
setup:    (or: npm config set cafile /path/to/its-ca.pem); where that certificate is already in the
setup:    system's store (update-ca-certificates), npm can use the store: export NODE_OPTIONS=--use-openssl-ca
setup:  - with a registry mirror of your own: npm config set registry URL
setup:  - or put the two files into $fonts/ yourself: materialdesignicons-webfont.ttf
setup:    (fonts/ in $mdi) and NotoEmoji-Regular.ttf (400Regular/NotoEmoji_400Regular.ttf in $emoji)
EOF
    exit 1
  fi
  mkdir -p "$fonts"
  tar -xzf "$tmp/mdi-font-7.4.47.tgz" -C "$tmp" package/fonts/materialdesignicons-webfont.ttf
  cp "$tmp/package/fonts/materialdesignicons-webfont.ttf" "$fonts/"
  tar -xzf "$tmp/expo-google-fonts-noto-emoji-0.4.7.tgz" -C "$tmp" package/400Regular/NotoEmoji_400Regular.ttf
  cp "$tmp/package/400Regular/NotoEmoji_400Regular.ttf" "$fonts/NotoEmoji-Regular.ttf"
fi
