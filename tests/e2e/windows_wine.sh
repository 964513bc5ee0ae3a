#!/usr/bin/env bash
# kelvo.dll on the real platform, under Wine, for both architectures: each DLL exports
# exactly the four entry points and imports only system libraries; both register in one
# fresh prefix; the embedded type library reads back (LoadTypeLib) as the tables state and
# the dual interfaces' entry points work; every page of tests/windows/page_cases.mjs gives
# the same report as `kelvo upload` on Linux; unregistering one DLL leaves the other
# working, and unregistering both leaves no Kelvo key behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
KELVO=${KELVO:-$root/build/release/kelvo}
started=$(date +%s)

for arch in mingw64 mingw32; do
  bash scripts/build.sh "$arch" kelvo kelvo_wine_tool kelvo_adodb >/dev/null
done
echo "windows_wine: both DLLs built in $(( $(date +%s) - started )) s"
tests_started=$(date +%s)

fail=0
check() {  # check WHAT COMMAND...: runs COMMAND, reports WHAT
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

# --- The files themselves.
exports_are_the_four() {
  local dump=$1
  [ "$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$dump" | grep -Eo 'Dll[A-Za-z]+' | sort | tr '\n' ' ')" = \
    "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]
}
imports_are_system() {
  local dump=$1
  ! grep -Eo 'DLL Name: .*' "$dump" | sed 's/DLL Name: //' | tr 'A-Z' 'a-z' |
    grep -Evx 'kernel32\.dll|advapi32\.dll|ole32\.dll|oleaut32\.dll|msvcrt\.dll|user32\.dll'
}
work=$(mktemp -d)
for pair in mingw64:x86_64 mingw32:i686; do
  build=${pair%%:*}
  "${pair##*:}-w64-mingw32-objdump" -p "build/$build/kelvo.dll" >"$work/$build.objdump"
  check "$build: kelvo.dll exports exactly the four entry points" exports_are_the_four "$work/$build.objdump"
  check "$build: kelvo.dll imports only system libraries" imports_are_system "$work/$build.objdump"
done

# --- A fresh prefix, its server kept up for the whole run.
# Wine takes its code pages from the locale: C.UTF-8 (every Debian has it) gives the
# ANSI code page windows-1252 and UTF-8 names on the Unix side.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 LANG=C.UTF-8
wine64=/usr/lib/wine/wine64  # once wine32 is installed, plain `wine` starts the 32-bit loader
wine32=/usr/lib/wine/wine
# A prefix that cannot be made within the time fails the run instead of holding it.
timeout 900 "$wine64" wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -p >/dev/null 2>&1 &
server=$!
cleanup() {
  # Every process of this prefix goes with its server; only then can the prefix go.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

c=$WINEPREFIX/drive_c
declare -A loader=([x64]=$wine64 [x86]=$wine32)
declare -A system=([x64]='C:\windows\system32' [x86]='C:\windows\syswow64')
declare -A build=([x64]=mingw64 [x86]=mingw32)
for a in x64 x86; do
  mkdir -p "$c/kelvo/$a"
  cp "build/${build[$a]}/kelvo.dll" "build/${build[$a]}/generated/asp.tlb" \
    "build/${build[$a]}/kelvo_wine_tool.exe" "build/${build[$a]}/kelvo_adodb.dll" "$c/kelvo/$a/"
done
win() {  # win ARCH PROGRAM ARGS...: a program of the prefix under that architecture's loader
  local a=$1
  shift
  "${loader[$a]}" "$@"
}
tool() { local a=$1; shift; win "$a" "C:\\kelvo\\$a\\kelvo_wine_tool.exe" "$@"; }

for a in x64 x86; do
  check "$a: regsvr32 kelvo.dll" win "$a" "${system[$a]}\\regsvr32.exe" /s "C:\\kelvo\\$a\\kelvo.dll"
  # The stand-ins of the test prefix: the script host's type library (no script host
  # here), and the project's database classes over SQLite (Wine's own cannot read rows).
  check "$a: the script host's type library stand-in registers" tool "$a" register-typelib "C:\\kelvo\\$a\\asp.tlb"
  check "$a: the database classes stand-in registers" win "$a" "${system[$a]}\\regsvr32.exe" /s "C:\\kelvo\\$a\\kelvo_adodb.dll"
done

# --- The type library, read back through the platform.
typelib_as_stated() {
  local a=$1 want=$work/typelib-$1.want
  if [ "$a" = x64 ]; then
    sed 's/ syskind=win32$/ syskind=win64/' tests/windows/expected/type_library.txt >"$want"
  else
    cp tests/windows/expected/type_library.txt "$want"
  fi
  tool "$a" typelib "C:\\kelvo\\$a\\kelvo.dll" | tr -d '\r' >"$work/typelib-$a.got"
  diff -u "$want" "$work/typelib-$a.got"
}
dual_works() {
  local out=$work/dual-$1-$2
  tool "$1" dual "Kelvo.$2" >"$out" || { tr -d '\r' <"$out"; return 1; }
}
for a in x64 x86; do
  check "$a: the embedded type library reads back as stated" typelib_as_stated "$a"
  for class in Upload clsFormItem clsForm clsFileItem clsFile; do
    check "$a: Kelvo.$class works through its dual interface's entry points" dual_works "$a" "$class"
  done
done

# --- The quota lock: every name of one directory meets one mutex (the directory's volume
# serial and file index), its 8.3 name and the same folder through Wine's Z: drive.
mkdir -p "$c/kelvo/an upload directory"
unix_alias="Z:$(printf '%s' "$c/kelvo/an upload directory" | tr '/' '\\')"
for a in x64 x86; do
  check "$a: an 8.3 name of a directory gets the directory's lock" \
    tool "$a" lock-aliases 'C:\kelvo\an upload directory' --short
  check "$a: the directory through another drive letter gets its lock" \
    tool "$a" lock-aliases 'C:\kelvo\an upload directory' "$unix_alias"
done

# --- The pages.
archs=()
for a in x64 x86; do archs+=(--arch "$a=${loader[$a]},${system[$a]}"); done
mkdir -p "$work/linux"
pages_agree() {
  node tests/windows/run_pages.mjs --kelvo "$KELVO" --linux-root "$work/linux" --wine-c "$c" "${archs[@]}"
}
check "the pages give the same reports under Wine as on Linux" pages_agree

# --- Unregistration: each DLL takes away only its own registration.
creatable() { tool "$1" create Kelvo.Upload; }
not_creatable() { ! tool "$1" create Kelvo.Upload; }
exports_work() {
  local out=$work/exports-$1
  tool "$1" exports "C:\\kelvo\\$1\\kelvo.dll" >"$out" || { tr -d '\r' <"$out"; return 1; }
}
for a in x64 x86; do
  check "$a: kelvo.dll's own entry points: class objects and the unload rule" exports_work "$a"
done
check "x86: regsvr32 /u kelvo.dll" win x86 "${system[x86]}\\regsvr32.exe" /s /u 'C:\kelvo\x86\kelvo.dll'
check "x86: Kelvo.Upload is gone from the 32-bit view" not_creatable x86
check "x64: Kelvo.Upload still works after the 32-bit one went" creatable x64
check "x64: regsvr32 /u kelvo.dll" win x64 "${system[x64]}\\regsvr32.exe" /s /u 'C:\kelvo\x64\kelvo.dll'
check "x64: Kelvo.Upload is gone from the 64-bit view" not_creatable x64
no_kelvo_keys() {
  local view key
  for view in 64 32; do
    if "$wine64" reg query 'HKCR' "/reg:$view" 2>/dev/null | tr -d '\r' | grep -i '^HKEY_CLASSES_ROOT\\Kelvo\.'; then
      return 1
    fi
    for key in 'CLSID\{BEE8CF1C-A7B5-4D14-BD02-74361A9864CE}' 'TypeLib\{F567BB40-8621-4E66-8007-1078AEE14E96}' \
      'Interface\{7AD204AA-8132-49AB-8B4A-18C759781ABD}' 'Interface\{134502FA-7C84-4653-89D1-E98F6A815038}'; do
      if "$wine64" reg query "HKCR\\$key" "/reg:$view" >/dev/null 2>&1; then
        echo "left behind: $key ($view-bit view)"
        return 1
      fi
    done
  done
}
check "no Kelvo key is left in either registry view" no_kelvo_keys

echo "windows_wine: the tests under Wine took $(( $(date +%s) - tests_started )) s"
exit "$fail"
