# The instrument vanishes during the transfer with transfers in flight (the host's pipe fault);
# the program says so, the instrument is plugged back in (in update mode) and the update is run
# again to its end.
. "$FRELK_GUEST_LIB"
start_udevd
await_instrument 20 >/dev/null

run_program 120 /tmp/interrupted.txt --console --yes
expect_status 1
expect_line "Sending update..." /tmp/interrupted.txt
grep -q "OnError 20 (Bulk pipe write failed: No such device)" /tmp/interrupted.txt || fail "the lost device is not reported"
grep -q "in again to retry." /tmp/interrupted.txt || fail "no advice to plug it in again"
[ -z "$(instrument_device)" ] || fail "the instrument is still on the bus"

host plug
await_instrument 20 >/dev/null
run_program 120 /tmp/again.txt --console --yes
expect_status 0
expect_line "Update completed successfully." /tmp/again.txt
if grep -qxF "Rebooting to update mode..." /tmp/again.txt; then
  fail "an instrument already in update mode was rebooted into it again"
fi
