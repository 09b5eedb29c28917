# Build settings of the instrument and its driver packages; they reach the code through
# the generated header frelk/BuildSettings.h.
set(FRELK_USB_VENDOR_ID "0x3D1F" CACHE STRING "The maker's USB vendor id")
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

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/frelk/BuildSettings.h @ONLY)
add_library(frelk_settings INTERFACE)
target_include_directories(frelk_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
