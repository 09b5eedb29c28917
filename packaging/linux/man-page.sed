# Edits of the manual page that help2man makes from --help, so that it reads as a manual page.
# The exit status list is a section of its own.
s/^\.SS "Exit status:"$/.SH "EXIT STATUS"/
# The log's location is listed under FILES (man-extra.h2m), with what the log is for.
/^\.SS "The diagnostic log of each run/,/^\.SH /{
  /^\.SH /!d
}
# help2man joins the lines of the fault list into one paragraph: each fault starts a line of its
# own, and a fault too long for one line goes on indented below its name.
/^[a-z][-a-z\\]*: /{
  i\
.in +2\
.ti -2
  a\
.in -2
}
