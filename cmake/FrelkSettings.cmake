# Build settings of the instrument and its driver packages; they reach the code through
# the generated header frelk/BuildSettings.h.
set(FRELK_USB_VENDOR_ID "0x3D1F" CACHE STRING "The maker's USB vendor id")
# The instrument has the same id in its OS and in its update mode.
set(FRELK_USB_PRODUCT_ID "58" CACHE STRING "The instrument's USB product id")
set(FRELK_GUID_WINUSB "C74E1B80-41C8-4226-9145-489278ADC089" CACHE STRING
    "Interface class of the carried WinUSB driver package")
set(FRELK_GUID_LEGACY_CONTROL "1B14B882-52BD-467D-BF8D-CA4634AEBF7F" CACHE STRING
    "Interface class of the generic legacy driver, control interface")
set(FRELK_GUID_LEGACY_TRACE "DC762D97-71D2-47F8-A439-CAA225EB7873" CACHE STRING
    "Interface class of the generic legacy driver, trace interface")
set(FRELK_GUID_LEGACY_MABRIK "24838CD8-9E5D-4D88-9B34-4BE6F21FAF29" CACHE STRING
    "Interface class of the second instrument model's legacy driver")
set(FRELK_GUID_LEGACY_SKARN "DD4DD1D1-DB8D-4238-ABAB-D83DF4A83D7D" CACHE STRING
    "Interface class of the third instrument model's legacy driver")
set(FRELK_DRIVER_DATE "09/03/2024" CACHE STRING "Date of the carried driver package (month/day/year)")
set(FRELK_DRIVER_VERSION "4.08" CACHE STRING "Version of the carried driver package")
set(FRELK_DRIVER_INF_NAME "ostrelwinusb.inf" CACHE STRING "Original file name of the package's INF file")
# Windows installs a driver package only with a catalog signed by a certificate it trusts, made
# from the package's INF at release (docs/windows.md). A build without one carries the INF alone,
# never offers to install it, and tells how to install WinUSB with a generic installer instead.
set(FRELK_DRIVER_CATALOG "" CACHE FILEPATH "Signed catalog of the Windows driver package (release builds)")

# CMake's expressions have no counted repeats.
string(REPEAT "[0-9A-Fa-f]" 4 hex4)
set(guid_form "^${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}$")
foreach(guid FRELK_GUID_WINUSB FRELK_GUID_LEGACY_CONTROL FRELK_GUID_LEGACY_TRACE FRELK_GUID_LEGACY_MABRIK
             FRELK_GUID_LEGACY_SKARN)
  if(NOT ${guid} MATCHES "${guid_form}")
    message(FATAL_ERROR "${guid} is \"${${guid}}\"; it takes the registry form without braces")
  endif()
endforeach()
if(FRELK_DRIVER_CATALOG AND NOT EXISTS "${FRELK_DRIVER_CATALOG}")
  message(FATAL_ERROR "FRELK_DRIVER_CATALOG names ${FRELK_DRIVER_CATALOG}, which does not exist")
endif()
if(FRELK_DRIVER_CATALOG)
  set(FRELK_CARRIES_DRIVER_CATALOG true)
else()
  set(FRELK_CARRIES_DRIVER_CATALOG false)
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/frelk/BuildSettings.h @ONLY)
add_library(frelk_settings INTERFACE)
target_include_directories(frelk_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
