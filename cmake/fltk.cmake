# FLTK 1.3, the toolkit of setup's window. It is found by its header and its library alone,
# so that nothing hangs on the optional parts of the toolkit's own package files (its
# designer program, the OpenGL files). The window is the program's face: a build without
# FLTK stops here and names the package, unless a headless build is asked for on purpose.
option(SETUP_HEADLESS "Build setup without its window: only the unattended (script) back end" OFF)

set(FLTK_FOUND FALSE)
if(SETUP_HEADLESS)
  message(STATUS "Headless build: setup has no window and runs only with SETUP_UI=script:<file>")
  return()
endif()

find_path(FLTK_INCLUDE_DIR FL/Fl.H PATH_SUFFIXES fltk)
find_library(FLTK_BASE_LIBRARY NAMES fltk)
find_package(X11)
if(NOT FLTK_INCLUDE_DIR OR NOT FLTK_BASE_LIBRARY OR NOT X11_FOUND)
  message(FATAL_ERROR
    "FLTK 1.3 (FL/Fl.H and libfltk) or the X11 client library was not found; setup's window "
    "needs them. Install the Debian packages libfltk1.3-dev and libx11-dev "
    "(sudo apt-get install libfltk1.3-dev libx11-dev), or run scripts/deps.sh through "
    "scripts/run-demo.sh. For a setup without a window on purpose, configure with "
    "-DSETUP_HEADLESS=ON.")
endif()
set(FLTK_FOUND TRUE)
set(FLTK_LIBRARIES ${FLTK_BASE_LIBRARY} X11::X11)
message(STATUS "FLTK: ${FLTK_BASE_LIBRARY} (headers in ${FLTK_INCLUDE_DIR})")
