# Finding zav.exe's windows on the X server, for the scripts that drive it
# there with xdotool (source this file). Wine gives every window of the
# program the same class, so a window is told by what the last step opened,
# not by its title:
#
#   before=$(zav_windows); xdotool key Return; dialog=$(zav_opened "$before")

# The visible windows of zav.exe, one id a line.
zav_windows() {
  xdotool search --onlyvisible --class '^zav\.exe$' 2>/dev/null || true
}

# Waits (30 s, or the seconds given third) for a visible window of zav.exe
# that is not among the given ones and prints its id; fails, naming what,
# when none comes.
zav_opened() {
  local before=$1 what=${2:-a new window} seconds=${3:-30} now
  for _ in $(seq $((seconds * 10))); do
    now=$(zav_windows | grep -vxF -f <(printf '%s\n' $before) | tail -n 1 || true)
    [[ -n $now ]] && { echo "$now"; return 0; }
    sleep 0.1
  done
  echo "$what of zav.exe did not come" >&2
  return 1
}
