# Debian packages from the install components (cpack -G DEB in a build folder):
#
#   vellora          "programs": the launcher, the viewer, the other programs and their data
#   libvellora1      "libraries": the shared libraries (only with BUILD_SHARED_LIBS)
#   libvellora-dev   "development": headers, link-time libraries, CMake and pkg-config files
#
# A build without the programs makes no vellora package.
#
# Dependencies on other packages come from dpkg-shlibdeps; the development package also
# names the development packages that the CMake and pkg-config files look for.
set(VELLORA_PACKAGE_MAINTAINER "The Vellora developers <developers@vellora.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages")

set(VELLORA_LIBRARY_PACKAGE libvellora${PROJECT_VERSION_MAJOR})
set(components development)
if(BUILD_SHARED_LIBS)
  list(APPEND components libraries)
endif()
if(VELLORA_BUILD_PROGRAMS)
  list(APPEND components programs)
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vellora
    COMPONENT programs)
endif()

# Every package carries the licence where Debian looks for it.
foreach(component IN LISTS components)
  if(component STREQUAL "programs")
    set(package vellora)
  elseif(component STREQUAL "libraries")
    set(package ${VELLORA_LIBRARY_PACKAGE})
  else()
    set(package libvellora-dev)
  endif()
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    RENAME copyright COMPONENT ${component})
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

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION "Vellora's matrix, shader manager and mesh libraries
The shared libraries of Vellora: a 4x4 double matrix for transforms, a shader
manager that reads a file of named GLSL blocks and compiles and links them,
and resizable sphere, cylinder and torus meshes in OpenGL buffers.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Vellora's matrix, shader manager and mesh libraries (development files)
Headers, libraries, a CMake package (find_package(Vellora) gives
Vellora::linear, Vellora::shadermgr and Vellora::geom) and pkg-config files
(vellora-linear, vellora-shadermgr, vellora-geom) for building programs with
Vellora's libraries.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libglew-dev, libgl-dev")

if(BUILD_SHARED_LIBS)
  # The programs and the development files need the shared libraries of this very build.
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS libraries)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)
  # The library package declares its libraries (DEBIAN/shlibs), so that packages built
  # against it get their dependency from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # dpkg-shlibdeps must find the libraries that the programs link, which no installed
  # package provides yet; they are in the build folder. The dependency on their package
  # is the component dependency above.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
endif()

include(CPack)
