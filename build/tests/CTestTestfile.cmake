# CMake generated Testfile for 
# Source directory: /work/lead/tests
# Build directory: /work/lead/build/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/lead/build/tests/setup_tests[1]_include.cmake")
