# The instrument stalls its bulk OUT endpoint during the transfer (the host's pipe fault): the
# program reports the bulk pipe's failure. The endpoint stays halted until the host clears the
# halt (USBDEVFS_CLEAR_HALT, which the kernel sends as CLEAR_FEATURE): then the instrument is
# reached again, but it is still in the middle of the broken transfer and refuses to erase. As
# the program advises, it is unplugged and plugged in again, and the update runs to its end.
. "$FRELK_GUEST_LIB"
start_udevd
await_instrument 20 >/dev/null

run_program 120 /tmp/stalled.txt --console --yes
expect_status 1
expect_line "Sending update..." /tmp/stalled.txt
grep -q "OnError 20 (Bulk pipe write failed: Broken pipe)" /tmp/stalled.txt || fail "the stall is not reported"
grep -q "Unplug the Frelk Solen 3 and plug it in again to retry." /tmp/stalled.txt || fail "no advice to re-plug"

device=$(instrument_device)
[ -n "$device" ] || fail "the instrument left the bus"
node=/dev/bus/usb/$(printf '%03d/%03d' "$(cat "$device/busnum")" "$(cat "$device/devnum")")
step "clearing the halt of endpoint 0x02 on $node"
python3 - "$node" <<'PYTHON' || fail "the halt could not be cleared"
import fcntl, struct, sys
USBDEVFS_CLAIMINTERFACE, USBDEVFS_RELEASEINTERFACE, USBDEVFS_CLEAR_HALT = 0x8004550F, 0x80045510, 0x80045515
with open(sys.argv[1], "wb", buffering=0) as node:
    fcntl.ioctl(node, USBDEVFS_CLAIMINTERFACE, struct.pack("I", 0))
    fcntl.ioctl(node, USBDEVFS_CLEAR_HALT, struct.pack("I", 0x02))
    fcntl.ioctl(node, USBDEVFS_RELEASEINTERFACE, struct.pack("I", 0))
PYTHON

run_program 120 /tmp/halfway.txt --console --yes
expect_status 1
expect_line "Freeing space for update..." /tmp/halfway.txt # its bulk endpoint answers again
expect_line "Erase sector 0 failed. Unplug the Frelk Solen 3 and plug it in again to retry." /tmp/halfway.txt

host unplug
host plug
await_instrument 20 >/dev/null
run_program 120 /tmp/again.txt --console --yes
expect_status 0
expect_line "Update completed successfully." /tmp/again.txt
