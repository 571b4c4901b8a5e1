#!/usr/bin/env bash
# Builds the package with CPack into a scratch directory, installs it into a scratch root with
# dpkg and checks its files and its dependencies. With --run, the installed tool is then used as
# an ordinary user would use it (run_installed.py, under the current X display).
set -euo pipefail
build="$1"
run="${2:-}"
scratch="$(mktemp -d)"
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
# The user the installed tool runs as must reach it.
chmod 755 "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb="$(ls "$scratch"/out/*.deb)"
[ -f "$deb" ] || fail "no package in $scratch/out"

# Installed the way dpkg installs it, into a root of its own (dependencies are the real
# system's business, checked below).
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless \
     --log=/dev/null -i "$deb" > "$scratch/dpkg.log" 2>&1 \
  || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg --root="$root" -s quarnportaltester | grep -q '^Status: install ok installed' \
  || fail "dpkg does not list the package as installed"

for f in usr/bin/QuarnPortalTester usr/bin/quarnportal-run usr/bin/quarn_demo_service \
         usr/share/quarnportaltester/quarnportal.xslt \
         usr/share/quarnportaltester/examples/OrderRequest.xsd \
         usr/share/quarnportaltester/examples/OrderResponse.xsd \
         usr/share/quarnportaltester/examples/OrderTypes.xsd \
         usr/share/applications/quarnportaltester.desktop \
         usr/share/icons/hicolor/scalable/apps/quarnportaltester.svg \
         usr/share/man/man1/QuarnPortalTester.1.gz usr/share/man/man1/quarnportal-run.1.gz \
         usr/share/man/man1/quarn_demo_service.1.gz \
         usr/share/doc/quarnportaltester/changelog.gz usr/share/doc/quarnportaltester/copyright; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
[ -x "$root/usr/bin/QuarnPortalTester" ] || fail "the tool is not executable"
# The installed programs find their libraries in the system, not in the build tree.
if readelf -d "$root/usr/bin/QuarnPortalTester" | grep -Eq 'R(UN)?PATH'; then
  fail "the installed tool still carries a library path of the build"
fi
# Nothing of the user's lies in the package: the settings and working files are made per user.
if dpkg-deb -c "$deb" | grep -Eq '\.boot$|tmp\.(xml|html)$|responsetables\.xml$'; then
  fail "the package holds a per-user file"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6webenginewidgets6 libxml2 libxslt1.1 libcurl4 libqt6svg6 \
           fonts-liberation; do
  grep -Eq "(^|[ ,|])$lib( |,|$)" <<< "$depends" || fail "Depends lacks $lib"
done
# Debian's own judgement of the package: no error and no warning, and nothing overridden.
[ -z "$(dpkg-deb -c "$deb" | grep -F usr/share/lintian/overrides)" ] \
  || fail "the package carries a lintian override"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" \
  || fail "lintian finds errors or warnings in the package"
echo "package ok: $(basename "$deb")"

if [ "$run" = --run ]; then
  /usr/bin/python3 "$(dirname "$0")/run_installed.py" --root "$root"
fi
