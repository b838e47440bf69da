#!/usr/bin/env bash
# Installs the Debian packages the console, its tools and its tests need; skips what is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher libssl-dev
  libfreexl-dev libxlsxwriter-dev libgsf-1-dev libzip-dev
  libcpp-httplib-dev nlohmann-json3-dev libmicrohttpd-dev
  libgtest-dev libgmock-dev libbenchmark-dev libdtl-dev
  fonts-noto-cjk fonts-wqy-microhei
  friso-dict fortunes-zh
  xvfb xauth imagemagick unzip poppler-utils
  chromium chromium-driver python3-selenium nodejs libbrotli1
  ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
