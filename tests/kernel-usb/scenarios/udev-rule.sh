# The packaged udev rule matches the instrument in both identities, its OS and its update mode:
# udevd tags each with "uaccess". No seat can be had here (no logind), so the tag gives nobody
# access: an ordinary user is refused, with the program's text that points to the rule.
. "$FRELK_GUEST_LIB"
mkdir -p /etc/udev/rules.d
cp "$FRELK_UDEV_RULE" /etc/udev/rules.d/ || fail "no rule at $FRELK_UDEV_RULE"
start_udevd
device=$(await_instrument 20)
udevadm info --query=property --path="$device" >/tmp/os.txt
sed 's/^/  | /' /tmp/os.txt
grep -q '^TAGS=.*:uaccess:' /tmp/os.txt || fail "the instrument running its OS is not tagged uaccess"

step "frelk-os-update --list, as an ordinary user without a seat"
/usr/bin/setpriv --reuid=1000 --regid=1000 --clear-groups env XDG_STATE_HOME=/tmp/user-state \
  timeout -k 5 30 "$FRELK_PROGRAM" --list </dev/null >/tmp/user.txt 2>&1
program_status=$?
sed 's/^/  | /' /tmp/user.txt
expect_status 3
grep -q "Unable to open device: Permission denied" /tmp/user.txt || fail "no permission text for the ordinary user"

# Reboots into update mode and back make two new devices: the monitor sees what udevd made of them.
timeout 200 udevadm monitor --udev --property --subsystem-match=usb/usb_device >/tmp/monitor.txt &
monitor=$!
sleep 1
run_program 120 /tmp/update.txt --console --yes
expect_status 0
udevadm settle --timeout=30
kill "$monitor"
sed 's/^/  | /' /tmp/monitor.txt
# The "add" events in order: the instrument in update mode, then in its new OS.
awk '$1 == "UDEV" { adding = $3 == "add"; next } adding && /^TAGS=/ { print }' /tmp/monitor.txt >/tmp/tags.txt
[ "$(wc -l </tmp/tags.txt)" -eq 2 ] || fail "udevd did not add the instrument twice"
if grep -v ':uaccess:' /tmp/tags.txt; then
  fail "udevd added the instrument without the uaccess tag"
fi
