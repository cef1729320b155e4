#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are not installed yet.
# Usage: install-deps.sh [run|test]   (test also installs the packages marked "test")
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
want=${1:-run}
missing=()
while read -r pkg tag _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  [[ "$tag" == test && "$want" != test ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$here/debian-packages.txt"
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing missing Debian packages: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
