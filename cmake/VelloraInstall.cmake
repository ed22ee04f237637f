# Install rules shared by the libraries and the programs, in the GNUInstallDirs layout:
#
#   bin/vellora, bin/<program>          the launcher of the viewer and the other programs
#   share/vellora/                      the viewer with its shader file, the programs' data
#   lib/, include/vellora/              the libraries and their public headers
#   lib/cmake/Vellora/, lib/pkgconfig/  the CMake package and one pkg-config file per library
#
# Install components, one per Debian package: "programs" (the programs with their data),
# "libraries" (the shared libraries, only with BUILD_SHARED_LIBS) and "development"
# (headers, link-time libraries, CMake and pkg-config files).
include(GNUInstallDirs)

set(VELLORA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/vellora)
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

# vellora_install_program(<target> [DATA <file>...]): installs the executable into bin/
# and the data files into share/vellora/.
function(vellora_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DATA")
  if(NOT VELLORA_INSTALL)
    return()
  endif()
  vellora_set_install_rpath(${target} ${CMAKE_INSTALL_BINDIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  if(arg_DATA)
    install(FILES ${arg_DATA} DESTINATION ${VELLORA_INSTALL_DATADIR} COMPONENT programs)
  endif()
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

  install(TARGETS ${target} EXPORT Vellora-${name}-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellora COMPONENT development)
  install(EXPORT Vellora-${name}-targets NAMESPACE Vellora::
    DESTINATION ${VELLORA_INSTALL_CMAKEDIR} COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY VELLORA_COMPONENTS ${name})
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
