# need_packages WHAT PACKAGE...: installs the Debian packages that are missing
# when run as root; otherwise prints the apt-get line that would and fails.
need_packages() {
    local what=$1
    shift
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
            missing+=("$package")
        fi
    done
    ((${#missing[@]})) || return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "$what needs packages that are not installed. Install them with:"
        echo "  sudo apt-get install ${missing[*]}"
        return 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# need_build_dependencies WHAT: installs what the Build-Depends of debian/control name and is
# missing, as need_packages does.
need_build_dependencies() {
    local what=$1 unmet
    need_packages "$what" dpkg-dev || return 1
    unmet=$(dpkg-checkbuilddeps 2>&1) && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "$what needs packages that are not installed (${unmet##*: })."
        echo "Install them with:"
        echo "  sudo apt-get build-dep ./"
        return 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./
}
