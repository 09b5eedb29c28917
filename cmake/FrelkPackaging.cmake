# Install rules and the Debian package (cpack -G DEB in the build folder, after building): the
# program, the udev rule, a desktop entry, icons, AppStream metadata, a manual page made from
# --help, the copyright file and the changelog. The data files live in packaging/linux/.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET frelk-os-update)
  return()
endif()

set(FRELK_HOMEPAGE "https://frelk.example/os-update" CACHE STRING
    "Home page of the program, named in the package and its AppStream metadata")
set(FRELK_MAINTAINER "Ostrel Support <support@ostrel.example>" CACHE STRING
    "Maintainer of the Debian package")
set(FRELK_PRODUCT_NAME "Frelk Solen 3")
set(FRELK_MAKER_NAME "Ostrel")
set(FRELK_APPSTREAM_ID "com.ostrel.frelk_os_update")
# The sizes at which desktops look for an application icon; the source is 64 pixels wide, so
# every size is drawn from more pixels than it has.
set(FRELK_ICON_SIZES 16 22 24 32 48 64)

set(packaging_source ${CMAKE_SOURCE_DIR}/packaging/linux)
set(packaging_binary ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_binary})

# The changelog is the one place of the release date; its newest entry must be this version.
file(STRINGS ${packaging_source}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^frelk-os-update \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog does not begin with version ${PROJECT_VERSION}")
endif()
file(STRINGS ${packaging_source}/changelog changelog_trailers REGEX "^ -- ")
list(GET changelog_trailers 0 newest_trailer)
if(NOT newest_trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/linux/changelog: cannot read the date of \"${newest_trailer}\"")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month_index)
math(EXPR month "${month_index} + 1")
math(EXPR day "${CMAKE_MATCH_1}")
string(LENGTH "${month}" month_digits)
string(LENGTH "${day}" day_digits)
if(month_digits EQUAL 1)
  string(PREPEND month 0)
endif()
if(day_digits EQUAL 1)
  string(PREPEND day 0)
endif()
set(FRELK_RELEASE_DATE "${CMAKE_MATCH_3}-${month}-${day}")

# AppStream's modalias uses upper-case hex digits: usb:v3D1Fp003Ad*.
string(TOUPPER "${FRELK_UDEV_VENDOR_HEX}" FRELK_MODALIAS_VENDOR)
string(TOUPPER "${FRELK_UDEV_PRODUCT_HEX}" FRELK_MODALIAS_PRODUCT)
set(frelk_udev_vendor_id ${FRELK_UDEV_VENDOR_HEX})

set(desktop_file ${packaging_binary}/${FRELK_APPSTREAM_ID}.desktop)
set(metainfo_file ${packaging_binary}/${FRELK_APPSTREAM_ID}.metainfo.xml)
configure_file(${packaging_source}/frelk-os-update.desktop.in ${desktop_file} @ONLY)
configure_file(${packaging_source}/metainfo.xml.in ${metainfo_file} @ONLY)
set(man_extra ${packaging_binary}/man-extra.h2m)
configure_file(${packaging_source}/man-extra.h2m.in ${man_extra} @ONLY)
foreach(script postinst postrm)
  configure_file(${packaging_source}/${script}.in ${packaging_binary}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()

find_program(FRELK_CONVERT convert REQUIRED)
find_program(FRELK_HELP2MAN help2man REQUIRED)
find_program(FRELK_GZIP gzip REQUIRED)
find_program(FRELK_SED sed REQUIRED)

# Generated at build time: one icon per size, the manual page, the compressed changelog. gzip -n
# leaves out the time stamp, so the same sources give the same package.
set(generated_files)
foreach(size ${FRELK_ICON_SIZES})
  set(icon ${packaging_binary}/icons/${size}x${size}/frelk-os-update.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_binary}/icons/${size}x${size}
    COMMAND ${FRELK_CONVERT} ${CMAKE_SOURCE_DIR}/app/icon.png -resize ${size}x${size}
            -define png:exclude-chunks=date,time -strip PNG32:${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/app/icon.png
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND generated_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# --help gives the page its text; man-page.sed makes its exit status list a section and keeps the
# fault list one fault per line. The version string stands in for --version, whose second line
# (the carried OS) would otherwise land in the last section.
set(man_page ${packaging_binary}/frelk-os-update.1)
add_custom_command(
  OUTPUT ${man_page}.gz
  COMMAND ${FRELK_HELP2MAN} --no-info --section=1 --source=${FRELK_MAKER_NAME}
          --version-string=${PROJECT_VERSION}
          "--name=update the OS of the ${FRELK_PRODUCT_NAME} keyboard instrument over USB"
          --include=${man_extra} --output=${man_page} $<TARGET_FILE:frelk-os-update>
  COMMAND ${FRELK_SED} -i -f ${packaging_source}/man-page.sed ${man_page}
  COMMAND ${FRELK_GZIP} -9nf ${man_page}
  DEPENDS frelk-os-update ${man_extra} ${packaging_source}/man-page.sed
  COMMENT "Generating the manual page from --help"
  VERBATIM)
set(changelog_file ${packaging_binary}/changelog)
add_custom_command(
  OUTPUT ${changelog_file}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_source}/changelog ${changelog_file}
  COMMAND ${FRELK_GZIP} -9nf ${changelog_file}
  DEPENDS ${packaging_source}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
list(APPEND generated_files ${man_page}.gz ${changelog_file}.gz)
add_custom_target(frelk_packaging_files ALL DEPENDS ${generated_files})

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/frelk-os-update)
install(FILES ${FRELK_UDEV_RULES_FILE} DESTINATION lib/udev/rules.d)
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The carried OS image is data that lintian reads as text; see the overrides file.
install(FILES ${packaging_source}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME frelk-os-update)
install(FILES ${packaging_source}/copyright ${changelog_file}.gz ${CMAKE_SOURCE_DIR}/docs/udev.md
        DESTINATION ${doc_dir})

# Packaging needs only what the package holds, not the tests and benchmarks of a full build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME frelk-os-update)
set(CPACK_PACKAGE_VENDOR ${FRELK_MAKER_NAME})
set(CPACK_PACKAGE_CONTACT ${FRELK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update the OS of the ${FRELK_PRODUCT_NAME} keyboard instrument over USB")
set(CPACK_PACKAGE_DESCRIPTION
    "Installs the operating system that it carries on a ${FRELK_PRODUCT_NAME}\n"
    "connected by USB: it reads the instrument's versions, restarts it in update\n"
    "mode, erases its flash, sends the new system and checks the version the\n"
    "instrument comes back with. It has a window and a text front-end for\n"
    "terminals and scripts.\n"
    ".\n"
    "The package's udev rule lets the user at the seat reach the instrument\n"
    "without root rights.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# lintian's remaining notes (informational, not warnings): hardening-no-fortify-functions, since
# _FORTIFY_SOURCE would change every object of every build folder for one file of the package; and
# binary-has-unneeded-section .comment, which CPack's plain strip keeps (a few bytes).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FRELK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${FRELK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The driver check installs a newer rule with pkexec when an older copy shadows the packaged one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_binary}/postinst ${packaging_binary}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package, built and checked as a user's machine would see it. Only in the plain build: a
# sanitizer build's program needs its runtime and is not what a user installs.
if(BUILD_TESTING AND NOT FRELK_SANITIZE AND NOT FRELK_FUZZ)
  add_test(NAME packaging
           COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/check-package.sh ${CMAKE_BINARY_DIR}
                   ${FRELK_UDEV_RULES_NAME} ${FRELK_UDEV_VENDOR_HEX} ${FRELK_APPSTREAM_ID})
  set_tests_properties(packaging PROPERTIES LABELS packaging TIMEOUT 600 RUN_SERIAL ON)
endif()
