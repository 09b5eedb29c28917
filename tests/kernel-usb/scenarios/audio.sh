# The instrument's OS also offers class-compliant audio and MIDI interfaces: snd-usb-audio takes
# them, before and after the update. The program takes the instrument interface (usbfs) and
# detaches nothing else: while it holds the instrument, the audio interfaces stay bound.
. "$FRELK_GUEST_LIB"
mkdir -p /etc/udev/rules.d
cp "$FRELK_UDEV_RULE" /etc/udev/rules.d/ # installed, as with the package: no question about it
start_udevd
device=$(await_instrument 20) # its port's name; the same for every appearance

drivers() {
  for interface in 0 1 2 3; do
    link=$(readlink "$device:1.$interface/driver" 2>/dev/null) || link=-
    printf '%s ' "${link##*/}"
  done
  echo
}
held_with_audio='usbfs snd-usb-audio snd-usb-audio snd-usb-audio '
[ "$(drivers)" = "- snd-usb-audio snd-usb-audio snd-usb-audio " ] ||
  fail "before the update the drivers are: $(drivers)"
grep -q "Frelk Solen 3" /proc/asound/cards || fail "no sound card for the instrument"

# Asked whether to update, the program holds the instrument: the audio interfaces must be bound.
step "frelk-os-update --console, answered through a pipe"
mkfifo /tmp/answers
timeout -k 5 150 "$FRELK_PROGRAM" --console </tmp/answers >/tmp/update.txt 2>&1 &
program=$!
exec 4>/tmp/answers
waited=0
until grep -q "Update the Frelk Solen 3 to v1.00?" /tmp/update.txt; do
  [ "$waited" -lt 600 ] || fail "the program did not ask within 60 s: $(cat /tmp/update.txt)"
  sleep 0.1
  waited=$((waited + 1))
done
[ "$(drivers)" = "$held_with_audio" ] || fail "while the program holds the instrument the drivers are: $(drivers)"

# Then the kernel's events for the instrument's interfaces during the update. Leaving the bus,
# an interface is unbound from its driver and removed; an unbind not followed by the removal
# would be a detach.
timeout 200 udevadm monitor --kernel --subsystem-match=usb/usb_interface >/tmp/events.txt &
monitor=$!
sleep 1
echo y >&4
exec 4>&-
program_status=0
wait "$program" || program_status=$?
udevadm settle --timeout=30
kill "$monitor"
sed 's/^/  | /' /tmp/update.txt
expect_status 0
expect_line "Update completed successfully." /tmp/update.txt
sed 's/^/  | /' /tmp/events.txt
# The audio interfaces: unbound when the instrument leaves for update mode (it offers none
# there), bound anew when it is back in its OS, and never unbound otherwise.
awk '$1 ~ /^KERNEL/ && $3 ~ /:1\.[123]$/ { if (last[$3] == "unbind" && $2 != "remove") { print; detached = 1 }
                                          last[$3] = $2 }
     END { for (path in last) if (last[path] == "unbind") { print path; detached = 1 }; exit detached }' \
  /tmp/events.txt >/tmp/detached.txt || fail "an audio interface was unbound on the bus: $(cat /tmp/detached.txt)"
[ "$(grep -c ' unbind .*:1\.[123] (usb)$' /tmp/events.txt)" -eq 3 ] ||
  fail "the audio interfaces were not unbound once each, as the instrument left for update mode"
[ "$(grep -c ' bind .*:1\.[123] (usb)$' /tmp/events.txt)" -eq 3 ] ||
  fail "the audio interfaces were not bound once each, as the instrument came back"

device=$(await_instrument 20)
[ "$(drivers)" = "- snd-usb-audio snd-usb-audio snd-usb-audio " ] ||
  fail "after the update the drivers are: $(drivers)"
