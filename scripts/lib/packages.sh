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
