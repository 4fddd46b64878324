# Shared by the scripts of this folder, which source it.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# install_packages GROUP...: installs what is missing of these groups of scripts/packages.txt.
install_packages() {
    local group package missing=() apt_get=()
    for group in "$@"; do
        for package in $(sed -n "s/^$group //p" scripts/packages.txt); do
            [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
        done
    done
    ((${#missing[@]} > 0)) || return 0
    if ((EUID == 0)); then
        apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get)
    elif command -v sudo >/dev/null; then
        # Only apt-get itself, so that a sudo rule for apt-get alone suffices.
        apt_get=(sudo apt-get)
    else
        echo "Missing packages, which root must install: ${missing[*]}" >&2
        return 1
    fi
    echo "Installing ${missing[*]}"
    "${apt_get[@]}" -q -o DPkg::Lock::Timeout=600 update
    "${apt_get[@]}" -q -y -o DPkg::Lock::Timeout=600 --no-install-recommends install "${missing[@]}"
}

# build PRESET
build() {
    cmake --preset "$1" --log-level=WARNING >/dev/null
    cmake --build --preset "$1"
}
