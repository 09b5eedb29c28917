# The Windows executables' icon (made at build time from icon-256.png and icon.png, up to the
# 256 px that Explorer shows in its large views), the manifest (per-monitor DPI awareness, themed
# common controls) and the version resource, compiled by windres and linked in.
find_program(FRELK_CONVERT_PROGRAM NAMES convert magick REQUIRED)

set(frelk_windows_icon ${CMAKE_CURRENT_BINARY_DIR}/windows/frelk-os-update.ico)
add_custom_command(
  OUTPUT ${frelk_windows_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/windows
  # 256 and 64 as drawn; the smaller sizes from the 64 px drawing.
  COMMAND ${FRELK_CONVERT_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/icon-256.png ${CMAKE_CURRENT_SOURCE_DIR}/icon.png
          ( ${CMAKE_CURRENT_SOURCE_DIR}/icon.png -resize 48x48 ) ( ${CMAKE_CURRENT_SOURCE_DIR}/icon.png -resize 32x32 )
          ( ${CMAKE_CURRENT_SOURCE_DIR}/icon.png -resize 16x16 ) ${frelk_windows_icon}
  DEPENDS icon-256.png icon.png
  COMMENT "Making the Windows icon"
  VERBATIM)

# file_name: the executable's name, as the version resource gives it.
function(frelk_add_windows_resources target file_name)
  set(FRELK_RC_ICON ${frelk_windows_icon})
  set(FRELK_RC_FILE_NAME ${file_name})
  set(FRELK_RC_PRODUCT "Frelk Solen 3")
  set(FRELK_RC_MAKER "Ostrel")
  set(FRELK_RC_BUILD 245)
  set(resource_script ${CMAKE_CURRENT_BINARY_DIR}/windows/${file_name}.rc)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/frelk-os-update.rc.in ${resource_script} @ONLY)
  set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS ${frelk_windows_icon})
  target_sources(${target} PRIVATE ${resource_script})
endfunction()
