# Shared by the project's scripts: package installation, building and a virtual
# display. Source it; it defines functions and sets VELLORA_ROOT.

VELLORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

say() { printf 'vellora: %s\n' "$*" >&2; }

# What building and running the viewer needs.
VELLORA_BUILD_PACKAGES=(cmake make g++ pkg-config libgl-dev libgl1-mesa-dri libglfw3-dev libglew-dev)
# The manual pages are made from the programs' --help.
VELLORA_BUILD_PACKAGES+=(help2man)
# What running it without a display needs: a virtual X server, keys, screenshots.
VELLORA_HEADLESS_PACKAGES=(xvfb xdotool imagemagick x11-utils)
# What the test suite, the fuzz target and the benchmarks need on top.
VELLORA_TEST_PACKAGES=(libgtest-dev glslang-tools clang libclang-rt-14-dev libbenchmark-dev libglm-dev procps)
# The benchmarks' peer mesh generator.
VELLORA_TEST_PACKAGES+=(libassimp-dev)
# The model inspector reads models with assimp; its tests run it on assimp's test models.
# assimp's CMake files name zlib's development library, which libassimp-dev does not
# bring.
VELLORA_BUILD_PACKAGES+=(libassimp-dev zlib1g-dev)
VELLORA_TEST_PACKAGES+=(assimp-testmodels)
# The peer of the inspector's benchmark on large STL files: admesh's check.
VELLORA_TEST_PACKAGES+=(admesh)
# The shader file checker compiles with glslang's libraries. glslang-dev's CMake files
# import glslangValidator too, and fail when the program is missing.
VELLORA_BUILD_PACKAGES+=(glslang-dev glslang-tools)
# What building and checking the Debian packages needs on top (dpkg-shlibdeps, file,
# lintian).
VELLORA_PACKAGE_PACKAGES=(dpkg-dev file lintian)
# What making the clean Debian roots of scripts/test-fresh needs.
VELLORA_FRESH_PACKAGES=(mmdebstrap)

# The viewer is built for X11: a Wayland session counts only through its X server
# (Xwayland sets DISPLAY).
has_display() { [ -n "${DISPLAY:-}" ]; }
# The formatter the project's .clang-format is written for, for the test command's check.
VELLORA_TEST_PACKAGES+=(clang-format-14)
# The inspector's JUnit reports are checked against a schema with xmllint.
VELLORA_TEST_PACKAGES+=(libxml2-utils)

# on_exit COMMAND: runs COMMAND when the shell exits, before any EXIT trap that was
# set earlier, which still runs too.
on_exit() {
    local earlier
    earlier=$(trap -p EXIT)
    earlier=${earlier#"trap -- "}
    earlier=${earlier%" EXIT"}
    eval "earlier=${earlier:-''}"
    trap -- "$1${earlier:+; $earlier}" EXIT
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs those of the given Debian packages that are missing, saying which. Someone
# who is neither root nor has sudo is told which packages to install and how, and the
# script ends with status 2. apt waits a while for a lock that another install holds.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        # A package that two lists name is installed once.
        [[ " ${missing[*]} " == *" $pkg "* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
        say "missing Debian packages: ${missing[*]}"
        say "install them as root, then run this again: apt-get install --no-install-recommends ${missing[*]}"
        exit 2
    fi
    say "installing: ${missing[*]}"
    local lock=(-o DPkg::Lock::Timeout=600)
    as_root apt-get "${lock[@]}" update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# What scripts/test and its stages install: everything to build and run every test
# and the packages.
ensure_test_packages() {
    ensure_packages "${VELLORA_BUILD_PACKAGES[@]}" "${VELLORA_HEADLESS_PACKAGES[@]}" "${VELLORA_TEST_PACKAGES[@]}" \
        "${VELLORA_PACKAGE_PACKAGES[@]}"
}

# check_cpp_format DIR: whether every C++ file tracked in the git checkout DIR is
# formatted as its .clang-format wants; names each file that is not.
check_cpp_format() {
    local files
    mapfile -t files < <(git -C "$1" ls-files -- '*.cpp' '*.h')
    if [ ${#files[@]} -eq 0 ]; then
        say "no C++ files to check in $1"
        return 1
    fi
    (cd "$1" && clang-format-14 --dry-run --Werror "${files[@]}")
}

# The number of jobs a build runs at once: VELLORA_JOBS, or one per processor.
build_jobs() {
    local jobs=${VELLORA_JOBS:-$(nproc)}
    if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        say "VELLORA_JOBS must be a positive number of jobs, not '$jobs'"
        return 1
    fi
    echo "$jobs"
}

# configure_and_build DIR [CMAKE_OPTION...]: a Release build in DIR unless an option
# says otherwise, with build_jobs jobs. CMake's configure output is shown only when
# configuring fails.
configure_and_build() {
    local dir=$1 jobs log
    shift
    jobs=$(build_jobs) || return 1
    say "building in ${dir#"$VELLORA_ROOT"/} ($jobs jobs)"
    mkdir -p "$dir" || return 1
    log="$dir/vellora-configure.log"
    if ! cmake -S "$VELLORA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$log" 2>&1; then
        cat "$log" >&2
        say "configuring in ${dir#"$VELLORA_ROOT"/} failed; CMake's output is above"
        return 1
    fi
    cmake --build "$dir" -j "$jobs"
}

# The release build of the test suite, as scripts/test makes it.
VELLORA_TEST_BUILD_OPTIONS=(-DVELLORA_WERROR=ON -DVELLORA_BUILD_BENCH=ON)

# build_debian_packages BUILD_DIR PACKAGE_DIR: builds the programs and the shared
# libraries for /usr in BUILD_DIR (no tests) and makes their Debian packages in
# PACKAGE_DIR.
build_debian_packages() {
    local dir=$1 out=$2
    configure_and_build "$dir" -DVELLORA_WERROR=ON -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=OFF \
        -DVELLORA_BUILD_PROGRAMS=ON -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr || return 1
    say "Debian packages from ${dir#"$VELLORA_ROOT"/}"
    if ! (cd "$dir" && cpack -G DEB -B "$out" >"$dir/vellora-cpack.log" 2>&1); then
        cat "$dir/vellora-cpack.log" >&2
        say "cpack failed"
        return 1
    fi
    rm -rf "$out/_CPack_Packages"
}

# Starts a virtual X server on a free display, waits until it accepts connections,
# exports DISPLAY and stops the server when the calling shell exits. -noreset: by
# default the server resets when its last client leaves and drops a client that
# connects during the reset, which fails one test in a few hundred when test
# processes come and go in parallel.
start_virtual_display() {
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$fd_file" 2>/dev/null &
    VELLORA_XVFB_PID=$!
    on_exit 'kill "$VELLORA_XVFB_PID" 2>/dev/null'
    local tries=0
    while [ ! -s "$fd_file" ] || ! DISPLAY=":$(head -n 1 "$fd_file")" xdpyinfo >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$VELLORA_XVFB_PID" 2>/dev/null; then
            say "the virtual X server did not start"
            rm -f "$fd_file"
            return 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$fd_file")"
    rm -f "$fd_file"
    say "virtual X server on DISPLAY=$DISPLAY"
}
