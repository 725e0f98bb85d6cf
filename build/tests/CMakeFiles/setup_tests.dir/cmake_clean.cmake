file(REMOVE_RECURSE
  "CMakeFiles/setup_tests.dir/platform_paths.cpp.o"
  "CMakeFiles/setup_tests.dir/platform_paths.cpp.o.d"
  "CMakeFiles/setup_tests.dir/platform_script_backend.cpp.o"
  "CMakeFiles/setup_tests.dir/platform_script_backend.cpp.o.d"
  "CMakeFiles/setup_tests.dir/setup_binary.cpp.o"
  "CMakeFiles/setup_tests.dir/setup_binary.cpp.o.d"
  "CMakeFiles/setup_tests.dir/setup_control_file.cpp.o"
  "CMakeFiles/setup_tests.dir/setup_control_file.cpp.o.d"
  "CMakeFiles/setup_tests.dir/setup_folders.cpp.o"
  "CMakeFiles/setup_tests.dir/setup_folders.cpp.o.d"
  "CMakeFiles/setup_tests.dir/setup_startup.cpp.o"
  "CMakeFiles/setup_tests.dir/setup_startup.cpp.o.d"
  "CMakeFiles/setup_tests.dir/support/control_script.cpp.o"
  "CMakeFiles/setup_tests.dir/support/control_script.cpp.o.d"
  "CMakeFiles/setup_tests.dir/support/scratch_prefix.cpp.o"
  "CMakeFiles/setup_tests.dir/support/scratch_prefix.cpp.o.d"
  "CMakeFiles/setup_tests.dir/ui_templates.cpp.o"
  "CMakeFiles/setup_tests.dir/ui_templates.cpp.o.d"
  "setup_tests"
  "setup_tests.pdb"
  "setup_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/setup_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
