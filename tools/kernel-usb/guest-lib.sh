# Helpers for the scripts that run in the test guest. tools/kernel-usb/init runs such a script
# as root, under busybox sh, with the host's /usr on PATH; the test that booted the guest passes
# FRELK_PROGRAM (the program to run) and whatever else the script needs. Every wait is bounded.

fail() {
  echo "FAIL: $*"
  log=$XDG_STATE_HOME/frelk-os-update/frelk-os-update.log
  if [ -f "$log" ]; then
    echo "--- the program's diagnostic log, last lines:"
    tail -n 40 "$log"
  fi
  exit 1
}

step() {
  echo "== $*"
}

# udevd from the host's udev package; the devices already there are announced to it again.
start_udevd() {
  mkdir -p /run/udev
  /usr/lib/systemd/systemd-udevd --daemon --resolve-names=never || fail "udevd does not start"
  udevadm trigger --action=add
  udevadm settle --timeout=30 || fail "udev did not settle within 30 s"
}

# Asks the test on the host for something done to the instrument (plug, unplug, replug) through
# the guest's second serial port; returns once the host has answered "ok".
host() {
  if [ -z "${control_open:-}" ]; then
    exec 3<>/dev/ttyS1 || fail "no control port"
    stty -F /dev/ttyS1 raw -echo
    control_open=1
  fi
  echo "$*" >&3
  answer=
  read -r -t 30 answer <&3 || true
  [ "$answer" = ok ] || fail "the host did not do '$*' (answer '$answer')"
}

# run_program SECONDS OUTPUT ARGUMENT...: runs the program (input: nothing) with a time limit;
# its output, both streams, goes to OUTPUT and to the console. Sets program_status.
run_program() {
  limit=$1 output=$2
  shift 2
  step "frelk-os-update $*"
  program_status=0
  timeout -k 5 "$limit" "$FRELK_PROGRAM" "$@" </dev/null >"$output" 2>&1 || program_status=$?
  sed 's/^/  | /' "$output"
  echo "   exit status $program_status"
}

expect_status() {
  [ "$program_status" -eq "$1" ] || fail "the program ended with $program_status, not $1"
}

expect_line() {
  grep -qxF -- "$1" "$2" || fail "no line '$1' in $2"
}

# The instrument's USB device in sysfs (the maker's vendor id, product 58); empty while away.
instrument_device() {
  for device in /sys/bus/usb/devices/*; do
    if [ "$(cat "$device/idVendor" 2>/dev/null)" = "$FRELK_VENDOR_ID" ] &&
      [ "$(cat "$device/idProduct" 2>/dev/null)" = 003a ]; then
      echo "$device"
      return
    fi
  done
}

# Waits (at most SECONDS) until the instrument is on the bus; prints its sysfs path.
await_instrument() {
  waited=0
  while [ -z "$(instrument_device)" ]; do
    [ "$waited" -lt "$(($1 * 10))" ] || fail "the instrument did not appear within $1 s"
    sleep 0.1
    waited=$((waited + 1))
  done
  instrument_device
}

# The driver bound to an interface ("-" for none).
driver_of() {
  if [ -e "$1/driver" ]; then
    basename "$(readlink "$1/driver")"
  else
    echo -
  fi
}
