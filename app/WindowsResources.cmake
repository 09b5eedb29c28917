# The Windows executable's icon (made at build time from icon.png, the one icon source) and its
# version resource, compiled by windres and linked in.
find_program(FRELK_CONVERT_PROGRAM NAMES convert magick REQUIRED)

function(frelk_add_windows_resources target)
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/windows/frelk-os-update.ico)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/windows
    COMMAND ${FRELK_CONVERT_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/icon.png -define icon:auto-resize=64,48,32,16
            ${icon}
    DEPENDS icon.png
    COMMENT "Making the Windows icon"
    VERBATIM)

  set(FRELK_RC_ICON ${icon})
  set(FRELK_RC_PRODUCT "Frelk Solen 3")
  set(FRELK_RC_MAKER "Ostrel")
  set(FRELK_RC_BUILD 245)
  set(resource_script ${CMAKE_CURRENT_BINARY_DIR}/windows/frelk-os-update.rc)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/frelk-os-update.rc.in ${resource_script} @ONLY)
  set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS ${icon})
  target_sources(${target} PRIVATE ${resource_script})
endfunction()
