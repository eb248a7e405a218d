#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root). Idempotent: quiet and quick
# when everything is already there.
set -euo pipefail

packages=(wine wine32:i386 wine64 xvfb xauth g++-mingw-w64-i686 libz-mingw-w64-dev cmake make
          googletest python3 curl nsis procps tzdata locales)

missing=()
for p in "${packages[@]}"; do
    name=${p%%:*}
    arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
    q=$name${arch:+:$arch}
    if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# Wine takes its locale from LANG; the tests pin en_US.UTF-8, which glibc must know.
need_locale=0
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    need_locale=1
fi
[ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]:-} (or the en_US.UTF-8 locale); run this script as root" >&2
    exit 1
fi
echo "setup: installing ${missing[*]:-} (locale en_US.UTF-8)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
echo "setup: done"
