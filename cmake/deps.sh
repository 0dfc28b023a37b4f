# Debian packages the build and the tests need; sourced by run.sh and test.sh.
KV_PACKAGES="build-essential cmake pkg-config ccache qt6-base-dev qt6-image-formats-plugins
qt6-svg-dev libopencv-dev libraw-dev libexiv2-dev libmagick++-6.q16-dev
imagemagick zlib1g-dev libdeflate-dev libopenjp2-7-dev qtkeychain-qt6-dev libgtest-dev googletest xvfb
xauth libvips-tools libvips-dev fonts-dejavu-core libjpeg62-turbo-dev libjpeg-turbo-progs libtiff-dev libpng-dev
libjxr-tools time"

kv_install_deps() {
    local missing=()
    for p in $KV_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq || true
    if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null; then
        # One unavailable package must not stop the others; the build reports what is still missing.
        for p in "${missing[@]}"; do
            DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$p" < /dev/null ||
                echo "warning: could not install $p" >&2
        done
    fi
}

kv_configure() {
    local dir=$1 type=$2
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" > /dev/null
}
