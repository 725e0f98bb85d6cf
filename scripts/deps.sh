# Sourced by the run and test scripts: installs the Debian packages the project needs when
# they are missing (as root), or prints the exact apt-get line and stops.
setup_require_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    # The installer's own chatter goes to a log; it is shown only when the install fails.
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/setup-apt-XXXXXX.log")
    echo "Installing Debian packages: ${missing[*]} (log: $log)" >&2
    if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
           --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
      tail -n 20 "$log" >&2
      echo "Installing the packages failed; the whole log is $log" >&2
      exit 1
    fi
    rm -f "$log"
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# What the program and the demo distribution need to build (scripts/run-demo.sh): the
# compiler, CMake, and the libraries setup and mkdist link (FLTK and Xlib for the window,
# libiso9660 and libcdio for disc images, libpng for the program icons of Wine's menu and
# mkdist's pictures, zlib for mkdist).
SETUP_BUILD_PACKAGES=(cmake make g++ pkg-config zlib1g-dev libfltk1.3-dev libx11-dev libpng-dev libiso9660-dev
                      libcdio-dev)

# What the tests, benchmarks and fuzzers add (scripts/test.sh). Named one by one, since the
# installs skip what Debian only recommends: `wine` holds the wine, wineboot and wineserver
# commands that `wine64` alone lacks, `file` is what CPack's Debian generator asks,
# xorriso and genisoimage make the disc images the tests install from, and
# desktop-file-utils checks the menu entries made in a Wine prefix.
SETUP_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libdeflate-dev python3 clang libclang-rt-14-dev
                     valgrind libarchive-tools xorriso genisoimage xvfb xauth xdotool openbox imagemagick help2man
                     dpkg-dev file wine wine64 procps desktop-file-utils)
