#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, and only
# what is missing: on a machine that has everything it runs no apt at all.
set -euo pipefail

packages=(cmake make g++ pkgconf libxerces-c-dev libgtest-dev libbenchmark-dev
          nlohmann-json3-dev libcli11-dev libxml2-utils locales
          acl                                  # setfacl/getfacl for the save tests
          valgrind clang libclang-rt-14-dev)  # the leak check and the fuzzer

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing from Debian's packages: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
