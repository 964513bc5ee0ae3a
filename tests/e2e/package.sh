#!/usr/bin/env bash
# The packages: `cmake --install` into a prefix of its own, and the Debian package CPack
# builds from the optimised build, unpacked into a temporary root (dpkg -x) and run from
# there: its declared dependencies, the libraries and the server library found inside the
# root (never in the build tree), `kelvo --version`, one upload with `kelvo upload` and one
# through `kelvo serve`.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
build=$(dirname "$KELVO")
[ -f "$build/CPackConfig.cmake" ] || { echo "no CPack configuration in $build" >&2; exit 1; }
cd "$SCRATCH"

# cmake --install, into a prefix anywhere.
cmake --install "$build" --prefix "$SCRATCH/prefix" >install.log 2>&1 || { cat install.log >&2; exit 1; }
version=$("$SCRATCH/prefix/bin/kelvo" --version)
expect "the installed command runs" "$("$KELVO" --version)" "$version"
for f in lib/libkelvo.so lib/libkelvo_platform.so include/kelvo/platform/automation/dispatch.h \
  include/kelvo/platform/filesystem/posix_file_system.h lib/pkgconfig/kelvo.pc \
  share/doc/kelvo/examples/kelvo-serve.service; do
  [ -f "prefix/$f" ] || fail "cmake --install puts $f"
done
include=$(PKG_CONFIG_PATH=$SCRATCH/prefix/lib/pkgconfig pkg-config --cflags kelvo | sed 's/^-I//; s/ *$//')
[ -f "$include/platform/host/request.h" ] || fail "pkg-config names the installed headers ($include)"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1) || { cat cpack.log >&2; exit 1; }
deb=$(ls pkg/*.deb)
expect "one package" 1 "$(wc -w <<<"$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsqlite3-0 libpq5 libmicrohttpd; do
  case "$depends" in *"$lib"*) ;; *) fail "the package declares $lib (Depends: $depends)" ;; esac
done
dpkg-deb -c "$deb" >contents.txt
for f in ./usr/bin/kelvo ./usr/lib/libkelvo.so ./usr/lib/libkelvo_platform.so \
  ./usr/include/kelvo/platform/automation/dispatch.h ./usr/share/doc/kelvo/examples/kelvo-serve.service; do
  expect_contains "the package holds $f" " $f" contents.txt
done

dpkg -x "$deb" root
kelvo_root=$SCRATCH/root/usr/bin/kelvo
expect "kelvo --version from the package" "kelvo $(dpkg-deb -f "$deb" Version)" "$("$kelvo_root" --version)"
ldd "$kelvo_root" >ldd.txt
expect_contains "the platform library from the root" "=> $SCRATCH/root/usr/bin/../lib/libkelvo_platform.so" ldd.txt

printf -- '--XyZ\r\nContent-Disposition: form-data; name="f"; filename="C:\\docs\\a.txt"\r\n\r\nfrom the package\r\n--XyZ--\r\n' >body.bin
mkdir -p up/files
LD_DEBUG=files KELVO_REGISTRY=$SCRATCH/registry.json "$kelvo_root" upload --body body.bin \
  --content-type 'multipart/form-data; boundary=XyZ' --drive "C=$SCRATCH/up" \
  --set 'UpLoadPath=C:\files' --call FileExtensionList >report.json 2>ld.log
expect "an upload from the package" 1 "$(json report.json 'j.steps[j.steps.length - 1].result')"
expect "the stored file" "from the package" "$(cat up/files/a.txt)"
expect_contains "the server library from the root" "file=$SCRATCH/root/usr/lib/libkelvo.so" ld.log
expect_missing "no library of the build tree" "$build/" ld.log

# A page host of one's own, built against the package's headers and platform library: the
# registry names the package's server library, CreateObject loads it.
KELVO_REGISTRY=$SCRATCH/registry.json "$kelvo_root" regsvr "$SCRATCH/root/usr/lib/libkelvo.so" >regsvr.txt
cat >host.cpp <<'CPP'
#include <iostream>

#include "platform/automation/create_object.h"

int main() {
  kelvo::DispatchRef upload = kelvo::CreateObject(u"Kelvo.Upload");
  std::cout << upload->Get(u"UserDiskQuota").ToLong() << "\n";
}
CPP
pc="env PKG_CONFIG_PATH=$SCRATCH/root/usr/lib/pkgconfig pkg-config kelvo"
# shellcheck disable=SC2046
c++ -std=c++20 host.cpp $($pc --cflags) $($pc --libs) -Wl,-rpath,"$SCRATCH/root/usr/lib" -o host 2>host.log ||
  { cat host.log >&2; fail "a page host builds against the package"; }
expect "the page host's object" -1 "$(KELVO_REGISTRY=$SCRATCH/registry.json ./host)"

# The service example, as systemd reads it (with the command where this test unpacked it).
if command -v systemd-analyze >/dev/null; then
  sed "s|/usr/bin/kelvo|$kelvo_root|" root/usr/share/doc/kelvo/examples/kelvo-serve.service >kelvo-serve.service
  systemd-analyze verify ./kelvo-serve.service >verify.txt 2>&1 || true
  expect "systemd takes the service example" "" "$(cat verify.txt)"
fi

KELVO=$kelvo_root start_server packaged
printf 'served\n' >served.txt
code=$(curl -sS -o served.html -w '%{http_code}' -F file1=@served.txt "${SERVER_URL}upload")
expect "an upload through the packaged server" 200 "$code"
expect_same_bytes "stored by the packaged server" served.txt "$SERVER_DATA/uploads/served.txt"
finish
