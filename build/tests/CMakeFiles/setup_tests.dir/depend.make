# Empty dependencies file for setup_tests.
# This may be replaced when dependencies are built.
