# Empty dependencies file for setupcore.
# This may be replaced when dependencies are built.
