#!/usr/bin/env bash
# Installs what is missing, builds, and starts the drum machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh -DVIMBREL_GUI=ON -DVIMBREL_TESTS=OFF -DVIMBREL_BENCH=OFF
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat >&2 <<'MSG'
Vimbrel 2 needs a graphical desktop, and this session has none (DISPLAY and
WAYLAND_DISPLAY are both unset). It is built: start build/vimbrel from a desktop
session, or run it on a virtual screen with:  xvfb-run -a build/vimbrel
MSG
  exit 1
fi
exec build/vimbrel
