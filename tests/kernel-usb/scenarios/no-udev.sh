# No udev daemon runs (as in containers and minimal systems): libusb hears of no device that
# comes or goes, yet the update must find the instrument after each of its reboots.
. "$FRELK_GUEST_LIB"
[ ! -e /run/udev/control ] || fail "a udev daemon runs"
await_instrument 20 >/dev/null
run_program 150 /tmp/update.txt --console --yes
expect_status 0
expect_line "Update completed successfully." /tmp/update.txt
