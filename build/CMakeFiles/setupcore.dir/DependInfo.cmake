
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/lead/platform/codepage.cpp" "CMakeFiles/setupcore.dir/platform/codepage.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/codepage.cpp.o.d"
  "/work/lead/platform/crt.cpp" "CMakeFiles/setupcore.dir/platform/crt.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/crt.cpp.o.d"
  "/work/lead/platform/fault.cpp" "CMakeFiles/setupcore.dir/platform/fault.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/fault.cpp.o.d"
  "/work/lead/platform/files.cpp" "CMakeFiles/setupcore.dir/platform/files.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/files.cpp.o.d"
  "/work/lead/platform/gdi_blit.cpp" "CMakeFiles/setupcore.dir/platform/gdi_blit.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/gdi_blit.cpp.o.d"
  "/work/lead/platform/gdi_dib.cpp" "CMakeFiles/setupcore.dir/platform/gdi_dib.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/gdi_dib.cpp.o.d"
  "/work/lead/platform/gdi_display.cpp" "CMakeFiles/setupcore.dir/platform/gdi_display.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/gdi_display.cpp.o.d"
  "/work/lead/platform/gdi_objects.cpp" "CMakeFiles/setupcore.dir/platform/gdi_objects.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/gdi_objects.cpp.o.d"
  "/work/lead/platform/gdi_pixels.cpp" "CMakeFiles/setupcore.dir/platform/gdi_pixels.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/gdi_pixels.cpp.o.d"
  "/work/lead/platform/gdi_surface.cpp" "CMakeFiles/setupcore.dir/platform/gdi_surface.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/gdi_surface.cpp.o.d"
  "/work/lead/platform/paths.cpp" "CMakeFiles/setupcore.dir/platform/paths.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/paths.cpp.o.d"
  "/work/lead/platform/prefix.cpp" "CMakeFiles/setupcore.dir/platform/prefix.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/prefix.cpp.o.d"
  "/work/lead/platform/shell_notify.cpp" "CMakeFiles/setupcore.dir/platform/shell_notify.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/shell_notify.cpp.o.d"
  "/work/lead/platform/stubs_com.cpp" "CMakeFiles/setupcore.dir/platform/stubs_com.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/stubs_com.cpp.o.d"
  "/work/lead/platform/stubs_gdi.cpp" "CMakeFiles/setupcore.dir/platform/stubs_gdi.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/stubs_gdi.cpp.o.d"
  "/work/lead/platform/stubs_system.cpp" "CMakeFiles/setupcore.dir/platform/stubs_system.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/stubs_system.cpp.o.d"
  "/work/lead/platform/stubs_ui.cpp" "CMakeFiles/setupcore.dir/platform/stubs_ui.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/stubs_ui.cpp.o.d"
  "/work/lead/platform/stubs_unpack.cpp" "CMakeFiles/setupcore.dir/platform/stubs_unpack.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/stubs_unpack.cpp.o.d"
  "/work/lead/platform/transcript.cpp" "CMakeFiles/setupcore.dir/platform/transcript.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/transcript.cpp.o.d"
  "/work/lead/platform/ui/backend.cpp" "CMakeFiles/setupcore.dir/platform/ui/backend.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/ui/backend.cpp.o.d"
  "/work/lead/platform/ui/gui_placeholder.cpp" "CMakeFiles/setupcore.dir/platform/ui/gui_placeholder.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/ui/gui_placeholder.cpp.o.d"
  "/work/lead/platform/ui/script_backend.cpp" "CMakeFiles/setupcore.dir/platform/ui/script_backend.cpp.o" "gcc" "CMakeFiles/setupcore.dir/platform/ui/script_backend.cpp.o.d"
  "/work/lead/resources/dialogs.cpp" "CMakeFiles/setupcore.dir/resources/dialogs.cpp.o" "gcc" "CMakeFiles/setupcore.dir/resources/dialogs.cpp.o.d"
  "/work/lead/setup/control_file.cpp" "CMakeFiles/setupcore.dir/setup/control_file.cpp.o" "gcc" "CMakeFiles/setupcore.dir/setup/control_file.cpp.o.d"
  "/work/lead/setup/folders.cpp" "CMakeFiles/setupcore.dir/setup/folders.cpp.o" "gcc" "CMakeFiles/setupcore.dir/setup/folders.cpp.o.d"
  "/work/lead/setup/startup.cpp" "CMakeFiles/setupcore.dir/setup/startup.cpp.o" "gcc" "CMakeFiles/setupcore.dir/setup/startup.cpp.o.d"
  "/work/lead/setup/state.cpp" "CMakeFiles/setupcore.dir/setup/state.cpp.o" "gcc" "CMakeFiles/setupcore.dir/setup/state.cpp.o.d"
  "/work/lead/setup/uninstall_log.cpp" "CMakeFiles/setupcore.dir/setup/uninstall_log.cpp.o" "gcc" "CMakeFiles/setupcore.dir/setup/uninstall_log.cpp.o.d"
  "/work/lead/unpack/scramble_key.cpp" "CMakeFiles/setupcore.dir/unpack/scramble_key.cpp.o" "gcc" "CMakeFiles/setupcore.dir/unpack/scramble_key.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
