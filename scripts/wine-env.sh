# Sourced by the scripts that start Wine: the project's own prefix and a pinned environment
# (English locale, fixed time zone, no proxies, no Wine chatter).
_wine_env_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$_wine_env_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export LANG=en_US.UTF-8 TZ=${STUB_TEST_TZ:-Europe/Berlin}
unset LC_ALL LC_CTYPE LC_NUMERIC LC_TIME
unset http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY
