# CMake generated Testfile for 
# Source directory: /work/lead
# Build directory: /work/lead/build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("tests")
