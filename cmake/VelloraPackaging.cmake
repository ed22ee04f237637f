# Debian packages from the install components (cpack -G DEB in a build folder):
#
#   vellora                "programs": the launcher, the viewer, the other programs, their
#                          data and manual pages
#   libvellora-<name><N>   "library_<name>": one package for each shared library
#                          libvellora-<name>.so.<N>, named after its SONAME (only with
#                          BUILD_SHARED_LIBS)
#   libvellora-dev         "development": headers, link-time libraries, CMake and
#                          pkg-config files
#
# A build without the programs makes no vellora package.
#
# Dependencies on other packages come from dpkg-shlibdeps; the development package also
# names the development packages that the CMake and pkg-config files look for. Each
# package carries the licence as its copyright file and the changes, from CHANGELOG.md,
# as its changelog.gz.
set(VELLORA_PACKAGE_MAINTAINER "The Vellora developers <developers@vellora.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages")

get_property(VELLORA_LIBRARIES GLOBAL PROPERTY VELLORA_COMPONENTS)
set(components development)
set(library_components "")
if(BUILD_SHARED_LIBS)
  foreach(name IN LISTS VELLORA_LIBRARIES)
    list(APPEND library_components library_${name})
  endforeach()
  list(APPEND components ${library_components})
endif()
if(VELLORA_BUILD_PROGRAMS)
  list(APPEND components programs)
endif()

# The package of the shared library libvellora-<name>.so.<N>, named as Debian names
# packages after SONAMEs: a hyphen between a name that ends in a digit and the number.
function(vellora_library_package out name)
  set(stem vellora-${name})
  if(stem MATCHES "[0-9]$")
    string(APPEND stem -)
  endif()
  string(TOLOWER "lib${stem}${PROJECT_VERSION_MAJOR}" package)
  string(REPLACE "_" "-" package ${package})
  set(${out} ${package} PARENT_SCOPE)
endfunction()

# The changes in Debian's changelog format, made from CHANGELOG.md when building.
set(VELLORA_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${VELLORA_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${VELLORA_CHANGELOG}
    -DPACKAGE=vellora -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${VELLORA_PACKAGE_MAINTAINER}
    -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)
vellora_gzip(vellora_debian_changelog ${VELLORA_CHANGELOG})

# Every package carries the licence and the changelog where Debian looks for them.
foreach(component IN LISTS components)
  if(component STREQUAL "programs")
    set(package vellora)
  elseif(component MATCHES "^library_(.+)$")
    vellora_library_package(package ${CMAKE_MATCH_1})
  else()
    set(package libvellora-dev)
  endif()
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    RENAME copyright COMPONENT ${component})
  install(FILES ${VELLORA_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME vellora)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build[^/]*/")
set(CPACK_PACKAGE_VENDOR "The Vellora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELLORA_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLORA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "interactive OpenGL viewer of a floor, a dome and an animated figure
Vellora opens one window with a floor grid, a dome-shaped surface of
revolution and an animated figure built from sphere, cylinder and torus
meshes, and shows the surfaces' normal vectors through a geometry shader in
three modes. Everything is steered from the keyboard. Its shaders are read
from one editable file, /usr/share/vellora/Vellora.glsl.
.
The package also holds the programs that come with the viewer, such as
vellora-inspect, which checks the meshes of a 3D model (degenerate triangles,
zero or flipped normals, open, non-manifold or inconsistently wound edges) and
shows the model with its normals.")

# A library package: its summary names the library, its text is the library's own
# description.
include(${PROJECT_SOURCE_DIR}/cmake/VelloraWrap.cmake)
foreach(name IN LISTS VELLORA_LIBRARIES)
  string(TOUPPER library_${name} COMPONENT)
  get_property(description GLOBAL PROPERTY VELLORA_${name}_DESCRIPTION)
  vellora_wrap(description "${description}." 76 "" "")
  vellora_wrap(contents "This package holds the shared library libvellora-${name}.so.${PROJECT_VERSION_MAJOR}. The headers
    and the CMake and pkg-config files to build with it are in libvellora-dev." 76 "" "")
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_${COMPONENT}_DESCRIPTION "Vellora's ${name} library\n${description}\n.\n${contents}")
endforeach()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
list(TRANSFORM VELLORA_LIBRARIES PREPEND Vellora:: OUTPUT_VARIABLE targets)
list(JOIN targets ", " VELLORA_LIBRARY_TARGETS)
list(TRANSFORM VELLORA_LIBRARIES PREPEND vellora- OUTPUT_VARIABLE modules)
list(JOIN modules ", " VELLORA_LIBRARY_MODULES)
vellora_wrap(contents "Headers, libraries, a CMake package (find_package(Vellora) gives
  ${VELLORA_LIBRARY_TARGETS}) and pkg-config files (${VELLORA_LIBRARY_MODULES}) for building programs with
  Vellora's libraries." 76 "" "")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Vellora's matrix, shader manager and mesh libraries (development files)\n${contents}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libglew-dev, libgl-dev")

if(BUILD_SHARED_LIBS)
  # The programs and the development files need the shared libraries of this very build.
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS ${library_components})
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS ${library_components})
  # The library packages declare their libraries (DEBIAN/shlibs), so that packages built
  # against them get their dependencies from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # dpkg-shlibdeps must find the libraries that the programs link, which no installed
  # package provides yet; they are in the build folder. The dependency on their package
  # is the component dependency above.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  # dpkg runs ldconfig once for everything installed, through its trigger. CPack would
  # also write a postinst and a postrm that call it, unless the package names scripts
  # of its own: naming ones that do not exist keeps both out (CPack notes each as a
  # "missing file" and goes on).
  set(triggers ${PROJECT_BINARY_DIR}/debian/triggers)
  file(WRITE ${triggers} "activate-noawait ldconfig\n")
  set(no_scripts ${PROJECT_BINARY_DIR}/debian/no-maintainer-scripts)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  foreach(component IN LISTS library_components)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_CONTROL_EXTRA ${triggers} ${no_scripts}/postinst ${no_scripts}/postrm)
  endforeach()
endif()

include(CPack)
