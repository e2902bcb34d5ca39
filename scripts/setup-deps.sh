#!/usr/bin/env bash
# Installs the Debian packages that building and testing velmora needs.
# Quick when everything is present: it asks dpkg first and runs apt-get only for what is missing.
set -euo pipefail

# What building and running the program needs: `make run` installs only these
# (VLM_SETUP=run). The test suite's tools follow.
packages=(
  build-essential cmake ninja-build pkg-config
  libboost-dev nlohmann-json3-dev libsqlite3-dev
  # Configuring the build tree looks for GoogleTest even when only the program is built.
  libgtest-dev libgmock-dev
  curl sqlite3
  # The toolkit libraries the window loads at run time.
  libgtk-3-0 libwebkit2gtk-4.1-0
  # The interface's icon font, and the icon's PNG sizes rendered from its SVG at build time.
  fonts-font-awesome librsvg2-bin
)
if [ "${VLM_SETUP:-test}" != run ]; then
  packages+=(
    # The real-window tests: a virtual display, and tools to find, click, close and photograph
    # the window.
    xvfb xauth x11-utils xdotool imagemagick python3-xlib
    # A window manager: iconifying, maximizing, full screen and the focus are its work.
    openbox
    # A desktop session's buses: each window test runs in a session bus of its own, with the
    # accessibility bus the toolkit joins, and reads the window's tree as a screen reader does;
    # python3-dbus serves a stand-in settings portal on a bus of a test's own.
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 python3-dbus
    # A headless Wayland compositor, for the window's Wayland smoke test.
    weston
    # Spell checking in the window: WebKit's enchant with its hunspell provider and a
    # dictionary; GNOME's color-scheme setting and the gsettings command that sets it.
    libenchant-2-2 hunspell-en-us gsettings-desktop-schemas libglib2.0-bin
    # The browser tests: Debian's Chromium, driven by playwright-core from npm.
    chromium
    # `make package` and its checks: dpkg-shlibdeps, and the validators distributions run.
    dpkg-dev desktop-file-utils appstream lintian
    # hardening-check, which the package tests run on the packaged program.
    devscripts
  )
fi
# Node.js may come from another source already (its nodejs package then conflicts with
# Debian's npm): install Debian's only when the commands are missing.
if [ "${VLM_SETUP:-test}" != run ]; then
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
if [ "${VLM_BENCH_DEPS:-0}" = 1 ]; then
  packages+=(wrk nginx-light)
fi
# make fuzz: clang with its libFuzzer runtime.
if [ "${VLM_FUZZ_DEPS:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo -n)
else
  echo "setup: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
