# Install rules shared by the libraries and the programs, in the GNUInstallDirs layout:
#
#   bin/vellora, bin/<program>          the launcher of the viewer and the other programs
#   libexec/vellora/vellora             the viewer, which the launcher starts
#   share/vellora/                      the viewer's shader file, the programs' data
#   share/man/man1/                     a manual page for each command in bin/
#   lib/, include/vellora/              the libraries and their public headers
#   lib/cmake/Vellora/, lib/pkgconfig/  the CMake package and one pkg-config file per library
#
# Install components, one per Debian package: "programs" (the programs with their data),
# "library_<name>" for each shared library (only with BUILD_SHARED_LIBS) and
# "development" (headers, link-time libraries, CMake and pkg-config files).
include(GNUInstallDirs)

set(VELLORA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/vellora)
set(VELLORA_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/vellora)
set(VELLORA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vellora)
set(VELLORA_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The relative path from one install folder to another, so that installed files can find
# each other wherever the tree is moved or unpacked. Both are relative to the prefix.
function(vellora_relative_install_path out from to)
  file(RELATIVE_PATH path /prefix/${from} /prefix/${to})
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path .)
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# A program installed into destination finds the shared libraries through a run path
# relative to itself.
function(vellora_set_install_rpath target destination)
  if(BUILD_SHARED_LIBS)
    vellora_relative_install_path(path ${destination} ${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${path}")
  endif()
endfunction()

# Manual pages are made at build time: help2man turns a command's --help and --version
# into one.
option(VELLORA_MANUAL_PAGES "Make and install a manual page for each installed command (needs help2man)"
  ${VELLORA_INSTALL})
if(VELLORA_INSTALL AND VELLORA_MANUAL_PAGES)
  find_program(VELLORA_HELP2MAN help2man)
  if(NOT VELLORA_HELP2MAN)
    message(FATAL_ERROR "The manual pages need help2man (Debian package help2man); "
      "-DVELLORA_MANUAL_PAGES=OFF builds without them")
  endif()
endif()

# vellora_gzip(<custom target> <file>): compresses a file made at build time into
# <file>.gz as Debian wants documentation: at the highest level and with no name or time
# stamp in the header, so that the same input gives the same bytes.
function(vellora_gzip custom_target file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9 --no-name --force --keep ${file}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(${custom_target} ALL DEPENDS ${file}.gz)
endfunction()

# vellora_install_manual_page(<target> <page>): installs the roff page <page>, a file made
# by the build (section 1), compressed under share/man/man1. <target> names the custom
# target that builds it.
function(vellora_install_manual_page target page)
  vellora_gzip(${target}_manual_page ${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endfunction()

# vellora_install_program(<target> [DESTINATION <folder>] [DESCRIPTION <text>] [DATA <file>...]):
# installs the executable into bin/ (or <folder>, relative to the prefix) and the data
# files into share/vellora/. A command in bin/ also gets its manual page, made from its
# --help and --version; DESCRIPTION is the page's one-line summary.
function(vellora_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION;DESCRIPTION" "DATA")
  if(NOT VELLORA_INSTALL)
    return()
  endif()
  if(NOT arg_DESTINATION)
    set(arg_DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  vellora_set_install_rpath(${target} ${arg_DESTINATION})
  install(TARGETS ${target} RUNTIME DESTINATION ${arg_DESTINATION} COMPONENT programs)
  if(arg_DATA)
    install(FILES ${arg_DATA} DESTINATION ${VELLORA_INSTALL_DATADIR} COMPONENT programs)
  endif()
  if(arg_DESTINATION STREQUAL CMAKE_INSTALL_BINDIR AND VELLORA_MANUAL_PAGES)
    vellora_help2man(${target} "${arg_DESCRIPTION}")
  endif()
endfunction()

# vellora_help2man(<target> <summary>): the manual page of the command <target> from its
# --help and --version, made when the command is built.
function(vellora_help2man target summary)
  get_target_property(command ${target} OUTPUT_NAME)
  if(NOT command)
    set(command ${target})
  endif()
  if(NOT summary)
    set(summary "a program of Vellora")
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${command}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${VELLORA_HELP2MAN} --no-info --section=1 --name=${summary} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Making the manual page of ${command}"
    VERBATIM)
  vellora_install_manual_page(${target} ${page})
endfunction()

# vellora_library(<target> <name> DESCRIPTION <text> HEADERS <header>...
#                 [PKG_CONFIG_REQUIRES <module>...] [PKG_CONFIG_REQUIRES_PRIVATE <module>...]
#                 [CMAKE_DEPENDENCIES <package>...] [LIBRARY_DEPENDENCIES <name>...]):
# makes the library target <target> the installable library Vellora::<name>: the alias
# for the build tree, versioned shared objects, and, when installing, the library, its
# headers, its CMake targets file and its pkg-config file vellora-<name>.pc.
# CMAKE_DEPENDENCIES lists the packages that the CMake package must find again for it,
# LIBRARY_DEPENDENCIES the other Vellora libraries it links.
function(vellora_library target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "DESCRIPTION"
    "HEADERS;PKG_CONFIG_REQUIRES;PKG_CONFIG_REQUIRES_PRIVATE;CMAKE_DEPENDENCIES;LIBRARY_DEPENDENCIES")
  add_library(Vellora::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vellora>)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    OUTPUT_NAME vellora-${name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  # A shared library finds the Vellora libraries it links beside itself: a program
  # that does not use them directly does not load them for it.
  if(BUILD_SHARED_LIBS AND arg_LIBRARY_DEPENDENCIES)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  if(NOT VELLORA_INSTALL)
    return()
  endif()

  # Each shared library has a component, and so a Debian package, of its own.
  install(TARGETS ${target} EXPORT Vellora-${name}-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library_${name} NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellora COMPONENT development)
  install(EXPORT Vellora-${name}-targets NAMESPACE Vellora::
    DESTINATION ${VELLORA_INSTALL_CMAKEDIR} COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY VELLORA_COMPONENTS ${name})
  set_property(GLOBAL PROPERTY VELLORA_${name}_DESCRIPTION "${arg_DESCRIPTION}")
  string(REPLACE ";" " " dependencies "${arg_CMAKE_DEPENDENCIES}")
  set_property(GLOBAL PROPERTY VELLORA_${name}_DEPENDENCIES "${dependencies}")
  string(REPLACE ";" " " libraries "${arg_LIBRARY_DEPENDENCIES}")
  set_property(GLOBAL PROPERTY VELLORA_${name}_LIBRARIES "${libraries}")

  # The pkg-config file finds the prefix from its own folder, so a moved tree still works.
  vellora_relative_install_path(pcPrefix ${VELLORA_INSTALL_PKGCONFIGDIR} .)
  set(VELLORA_PC_NAME ${name})
  set(VELLORA_PC_DESCRIPTION "${arg_DESCRIPTION}")
  string(REPLACE ";" " " VELLORA_PC_REQUIRES "${arg_PKG_CONFIG_REQUIRES}")
  string(REPLACE ";" " " VELLORA_PC_REQUIRES_PRIVATE "${arg_PKG_CONFIG_REQUIRES_PRIVATE}")
  set(VELLORA_PC_PREFIX "\${pcfiledir}/${pcPrefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vellora.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/vellora-${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/vellora-${name}.pc
    DESTINATION ${VELLORA_INSTALL_PKGCONFIGDIR} COMPONENT development)
endfunction()

# The CMake package over every library installed above, with its version file. Called
# once, after the libraries are defined.
function(vellora_install_package)
  if(NOT VELLORA_INSTALL)
    return()
  endif()
  include(CMakePackageConfigHelpers)
  get_property(VELLORA_COMPONENTS GLOBAL PROPERTY VELLORA_COMPONENTS)
  set(VELLORA_COMPONENT_DEPENDENCIES "")
  foreach(name IN LISTS VELLORA_COMPONENTS)
    get_property(dependencies GLOBAL PROPERTY VELLORA_${name}_DEPENDENCIES)
    get_property(libraries GLOBAL PROPERTY VELLORA_${name}_LIBRARIES)
    string(APPEND VELLORA_COMPONENT_DEPENDENCIES "set(_Vellora_${name}_dependencies ${dependencies})\n"
      "set(_Vellora_${name}_libraries ${libraries})\n")
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelloraConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/VelloraConfig.cmake
    INSTALL_DESTINATION ${VELLORA_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/VelloraConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/VelloraConfig.cmake ${PROJECT_BINARY_DIR}/cmake/VelloraConfigVersion.cmake
    DESTINATION ${VELLORA_INSTALL_CMAKEDIR} COMPONENT development)
endfunction()
