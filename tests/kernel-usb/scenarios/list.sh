# --list reads the instrument through the kernel and leaves its interface free.
. "$FRELK_GUEST_LIB"
start_udevd
device=$(await_instrument 20)
run_program 30 /tmp/list.txt --list
expect_status 0
expect_line "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS v0.98 b500,  TP v1.12 b31" /tmp/list.txt
[ "$(driver_of "$device:1.0")" = - ] || fail "the instrument interface is still held by $(driver_of "$device:1.0")"
