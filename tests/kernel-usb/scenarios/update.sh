# The whole update from the console, through both re-enumerations (into update mode and back
# into the new OS), with udevd running as on a desktop.
. "$FRELK_GUEST_LIB"
start_udevd
device=$(await_instrument 20)
first=$(cat "$device/devnum")

run_program 120 /tmp/update.txt --console --yes
expect_status 0
for line in "Your current OS is v0.98." "Rebooting to update mode..." "Freeing space for update..." \
  "Sending update..." "Restarting..." "Waiting for reboot to complete..." "Update completed successfully."; do
  expect_line "$line" /tmp/update.txt
done

device=$(await_instrument 20)
last=$(cat "$device/devnum")
[ "$last" -eq $((first + 2)) ] || fail "the instrument is device $last now, not $((first + 2)) (it was $first)"
run_program 30 /tmp/list.txt --list
expect_status 0
grep -q "OS v1.00 b534" /tmp/list.txt || fail "the instrument does not report OS v1.00 build 534"
