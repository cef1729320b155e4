#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are not installed yet.
# Usage: install-deps.sh [run|test]   (test also installs the packages marked "test")
# A name such as libfoo-dev:arm64 is the package of another architecture, through
# multiarch: that architecture is added to dpkg first if it is not known yet.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
want=${1:-run}
missing=()
architectures=()
while read -r pkg tag _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  [[ "$tag" == test && "$want" != test ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
    [[ "$pkg" == *:* ]] && architectures+=("${pkg##*:}")
  fi
done < "$here/debian-packages.txt"
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing missing Debian packages: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
for arch in $(printf '%s\n' "${architectures[@]}" | sort -u); do
  if [[ "$arch" != "$(dpkg --print-architecture)" ]] &&
    ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture to dpkg for its multiarch packages"
    $sudo dpkg --add-architecture "$arch"
  fi
done
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
