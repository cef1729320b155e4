# Sourced after app_run.sh by the end-to-end scripts that drive the drum machine as a screen
# reader does: a home of its own with a Music folder (XDG_MUSIC_DIR) and a working folder apart
# from it (the current folder from here on), a private session bus and accessibility bus, and
# Qt's accessibility on. The script's more_cleanup calls end_atspi_session, which ends the
# buses by their process ids.
bus_pid="" launcher_pid=""
end_atspi_session() {
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null || true
  [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null || true
}
# Debian's Python carries pyatspi and the X library; a user's own Python may not.
python=/usr/bin/python3

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME/Music" "$XDG_CONFIG_HOME" "$work/cwd"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo 'XDG_MUSIC_DIR="$HOME/Music"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
cd "$work/cwd"

bus_pid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$XDG_RUNTIME_DIR/bus")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
launcher_pid=$!
sleep 1

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_ACCESSIBILITY_DISABLED 2>/dev/null || true
