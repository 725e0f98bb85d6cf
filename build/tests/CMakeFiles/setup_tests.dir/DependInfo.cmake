
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/lead/tests/platform_paths.cpp" "tests/CMakeFiles/setup_tests.dir/platform_paths.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/platform_paths.cpp.o.d"
  "/work/lead/tests/platform_script_backend.cpp" "tests/CMakeFiles/setup_tests.dir/platform_script_backend.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/platform_script_backend.cpp.o.d"
  "/work/lead/tests/setup_binary.cpp" "tests/CMakeFiles/setup_tests.dir/setup_binary.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/setup_binary.cpp.o.d"
  "/work/lead/tests/setup_control_file.cpp" "tests/CMakeFiles/setup_tests.dir/setup_control_file.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/setup_control_file.cpp.o.d"
  "/work/lead/tests/setup_folders.cpp" "tests/CMakeFiles/setup_tests.dir/setup_folders.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/setup_folders.cpp.o.d"
  "/work/lead/tests/setup_startup.cpp" "tests/CMakeFiles/setup_tests.dir/setup_startup.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/setup_startup.cpp.o.d"
  "/work/lead/tests/support/control_script.cpp" "tests/CMakeFiles/setup_tests.dir/support/control_script.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/support/control_script.cpp.o.d"
  "/work/lead/tests/support/scratch_prefix.cpp" "tests/CMakeFiles/setup_tests.dir/support/scratch_prefix.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/support/scratch_prefix.cpp.o.d"
  "/work/lead/tests/ui_templates.cpp" "tests/CMakeFiles/setup_tests.dir/ui_templates.cpp.o" "gcc" "tests/CMakeFiles/setup_tests.dir/ui_templates.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/lead/build/CMakeFiles/setupcore.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
