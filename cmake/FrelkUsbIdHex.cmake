# frelk_usb_id_hex(NUMBER TOLOWER|TOUPPER OUT): a USB id as the four hex digits without prefix
# that udev rules (lower case) and Windows INF hardware ids (upper case) compare.
function(frelk_usb_id_hex number letter_case out)
  math(EXPR value "${number}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" digits "${value}")
  string(${letter_case} "${digits}" digits)
  string(LENGTH "${digits}" length)
  if(length GREATER 4)
    message(FATAL_ERROR "USB id ${number} does not fit in 16 bits")
  endif()
  math(EXPR pad "4 - ${length}")
  string(REPEAT "0" ${pad} padding)
  set(${out} ${padding}${digits} PARENT_SCOPE)
endfunction()
