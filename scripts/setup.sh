#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and fuzz,
# for the native build and for the i386 (-m32) build. Run as root on a fresh Debian 12
# machine; when everything is already there it does nothing.
set -euo pipefail

native=(
  cmake ninja-build g++ g++-multilib pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev nlohmann-json3-dev libcli11-dev
  libpng-dev libstb-dev libtinygltf-dev
  clang clang-format libclang-rt-14-dev
  espeak-ng
  python3 python3-jsonschema
  libcpp-httplib-dev chromium chromium-driver python3-selenium libjs-three
  munge slurm-wlm
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libespeak-ng-dev libsamplerate0-dev
  pocketsphinx-testdata alsa-utils
)
i386=(
  libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  libsndfile1-dev:i386 libpng-dev:i386 libstb-dev:i386
  libcpp-httplib-dev:i386
)

missing=()
for p in "${native[@]}" "${i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: run this script as root (sudo $0) to install them" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
