# Sourced: a wine prefix of velk's own in the Windows cache, made once (wineboot), with wine's own
# fonts copied in (Debian's wine does not show them to GDI otherwise) and wine's virtual desktop
# set in the registry, so that windows get frames on a bare X server and a program's exit code
# still reaches the shell ("wine explorer /desktop=..." would always exit 0).
#   velk_wine_prefix          makes the prefix when missing (needs no display)
#   velk_wine PROGRAM ARGS... runs a Windows program, its exit code passed through
# VELK_WINDOWS_CACHE as in build-deps.sh.
VELK_WINE_ROOT=${VELK_WINDOWS_CACHE:-$HOME/.cache/velk/windows}
export WINEPREFIX=${VELK_WINEPREFIX:-$VELK_WINE_ROOT/wine}
export WINEDEBUG=${WINEDEBUG:--all}
VELK_WINE=/usr/lib/wine/wine64   # Debian installs wine64 here, not on PATH
VELK_WINESERVER=/usr/lib/wine/wineserver

velk_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: making the prefix $WINEPREFIX" >&2
    mkdir -p "$WINEPREFIX"
    # No display needed, and no Mono or Gecko installer asked for.
    DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" "$VELK_WINE" wineboot -i >"$WINEPREFIX.boot.log" 2>&1 || true
    "$VELK_WINESERVER" -w
  fi
  if [ ! -f "$WINEPREFIX/.velk-ready" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    "$VELK_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$VELK_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    "$VELK_WINESERVER" -w
    touch "$WINEPREFIX/.velk-ready"
  fi
}

velk_wine() { "$VELK_WINE" "$@"; }
