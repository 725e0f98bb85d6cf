file(REMOVE_RECURSE
  "CMakeFiles/setup.dir/platform/entry.cpp.o"
  "CMakeFiles/setup.dir/platform/entry.cpp.o.d"
  "setup"
  "setup.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/setup.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
