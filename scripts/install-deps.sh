#!/usr/bin/env bash
# Installs the Debian packages of the lists given (default: packages.txt)
# that are not installed yet. Uses sudo when not root; never asks questions.
#   scripts/install-deps.sh [LIST...]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] && set -- packages.txt
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$@" | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
