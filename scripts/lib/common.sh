# Shared by the project's scripts: package installation, building and a virtual
# display. Source it; it defines functions and sets VELLORA_ROOT.

VELLORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

say() { printf 'vellora: %s\n' "$*" >&2; }

# What building and running the viewer needs.
VELLORA_BUILD_PACKAGES=(cmake make g++ pkg-config libgl-dev libgl1-mesa-dri libglfw3-dev libglew-dev)
# What running it without a display needs: a virtual X server, keys, screenshots.
VELLORA_HEADLESS_PACKAGES=(xvfb xdotool imagemagick x11-utils)
# What the test suite, the fuzz target and the benchmarks need on top.
VELLORA_TEST_PACKAGES=(libgtest-dev glslang-tools clang libclang-rt-14-dev libbenchmark-dev libglm-dev procps)
# The benchmarks' peer mesh generator.
VELLORA_TEST_PACKAGES+=(libassimp-dev)
# The model inspector reads models with assimp; its tests run it on assimp's test models.
VELLORA_BUILD_PACKAGES+=(libassimp-dev)
VELLORA_TEST_PACKAGES+=(assimp-testmodels)
# The shader file checker compiles with glslang's libraries.
VELLORA_BUILD_PACKAGES+=(glslang-dev)
# What building and checking the Debian packages needs on top (dpkg-shlibdeps, file).
VELLORA_PACKAGE_PACKAGES=(dpkg-dev file)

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

# Installs those of the given Debian packages that are missing, saying which.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    say "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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

# configure_and_build DIR [CMAKE_OPTION...]: a Release build in DIR unless an option
# says otherwise.
configure_and_build() {
    local dir=$1
    shift
    say "building in ${dir#"$VELLORA_ROOT"/}"
    cmake -S "$VELLORA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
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
