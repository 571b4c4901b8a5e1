#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: asks apt only when something on the list is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libqt6svg6 qt6-qpa-plugins libgl-dev
  libxml2-dev libxslt1-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gsoap libgsoap-dev openssl
  xvfb xauth xdotool x11-utils python3 python3-xlib imagemagick
  libxml2-utils xsltproc curl
  fonts-dejavu-core fonts-liberation
  clang-15 libfuzzer-15-dev libcli11-dev clang-tidy-14 clang-format-14 git
  nlohmann-json3-dev dpkg-dev file libpcre2-dev
  libmicrohttpd-dev python3-locust python3-lxml python3-jsonschema
  tinyproxy microsocks squid
  lintian help2man
  dbus at-spi2-core python3-pyatspi
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
