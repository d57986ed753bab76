#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the suite as installed: the file list,
# the desktop entries and file types, the Debian package's file list (scripts/package), and the
# installed programs run by a user from the read-only prefix, writing only into the user's
# folders. Root runs the programs as nobody, since root would write into a read-only folder.
#
#   InstallTest.sh BUILD_DIR SOURCE_DIR INSTALLED_TEST_PROGRAM
set -euo pipefail
BUILD=$1
SOURCE=$2
PROGRAM=$3

T=$(mktemp -d /tmp/install-test-XXXXXX)
cleanup() {
    chmod -R u+w "$T" 2>/dev/null || true
    rm -rf "$T"
}
trap cleanup EXIT
chmod 755 "$T"
P=$T/prefix
fail() {
    echo "InstallTest: $*" >&2
    exit 1
}

cmake --install "$BUILD" --prefix "$P" >/dev/null

# The installed files, relative to the prefix.
expected=(
    bin/configurator
    lib/transducer-suite/TAVR.so
    share/applications/transducer-configurator.desktop
    share/icons/hicolor/128x128/apps/transducer-configurator.png
    share/icons/hicolor/16x16/apps/transducer-configurator.png
    share/icons/hicolor/32x32/apps/transducer-configurator.png
    share/icons/hicolor/48x48/apps/transducer-configurator.png
    share/icons/hicolor/scalable/apps/transducer-configurator.svg
    share/mime/packages/transducer-suite.xml
    share/transducer-suite/TAVR.Demo.hex
    share/transducer-suite/TAVR.dvs
    share/transducer-suite/TAVR.scm
)
if [ -x "$BUILD/bin/metrology" ]; then
    expected+=(
        bin/metrology
        share/applications/transducer-metrology.desktop
        share/icons/hicolor/128x128/apps/transducer-metrology.png
        share/icons/hicolor/16x16/apps/transducer-metrology.png
        share/icons/hicolor/32x32/apps/transducer-metrology.png
        share/icons/hicolor/48x48/apps/transducer-metrology.png
        share/icons/hicolor/scalable/apps/transducer-metrology.svg
    )
fi
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
have=$(cd "$P" && find . -type f -o -type l | sed 's|^\./||' | grep -v '^share/man/' | LC_ALL=C sort)
[ "$want" = "$have" ] || fail "installed files differ:
$(diff <(echo "$want") <(echo "$have") || true)"

desktop-file-validate "$P"/share/applications/*.desktop || fail "a desktop entry does not validate"
grep -qx 'Exec=configurator %f' "$P/share/applications/transducer-configurator.desktop" ||
    fail "the configurator's entry does not pass the file it opens"

# The file types: the MIME database accepts the definition and maps the file names.
mkdir -p "$T/mime/packages"
cp "$P/share/mime/packages/transducer-suite.xml" "$T/mime/packages/"
XDG_DATA_HOME=$T update-mime-database "$T/mime" 2>"$T/mime.err" || fail "update-mime-database: $(cat "$T/mime.err")"
[ ! -s "$T/mime.err" ] || fail "update-mime-database: $(cat "$T/mime.err")"
grep -qx '60:application/x-transducer-scheme:\*.scm' "$T/mime/globs2" || fail "no glob for *.scm"
grep -qx '40:application/x-transducer-parameters:\*.hex' "$T/mime/globs2" || fail "no glob for *.hex"

# The package built from the same rules holds the same files under /usr.
deb=$("$SOURCE/scripts/package" --from "$BUILD" --output "$T/dist")
[ -f "$deb" ] || fail "scripts/package made no package: $deb"
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' |
    grep -v '^share/man/' | LC_ALL=C sort)
[ "$want" = "$packaged" ] || fail "packaged files differ:
$(diff <(echo "$want") <(echo "$packaged") || true)"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libxml2 qt6-qpa-plugins; do
    [[ "$depends" == *"$d"* ]] || fail "the package does not depend on $d: $depends"
done

# The installed programs, run by a user from the read-only prefix.
cp "$PROGRAM" "$P/bin/"
HOME_DIR=$T/home
mkdir -p "$HOME_DIR"
RUN=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$HOME_DIR"
    RUN=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod -R a-w "$P"
before=$(cd "$P" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort)
as_user() {
    (cd "$HOME_DIR" && env HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/config" \
        XDG_STATE_HOME="$HOME_DIR/state" "${RUN[@]}" "$@")
}

SCHEME=$P/share/transducer-suite/TAVR.scm
as_user "$P/bin/configurator" --layout "$SCHEME" >"$T/layout.txt" ||
    fail "configurator --layout failed"
[ -s "$T/layout.txt" ] || fail "configurator --layout printed nothing"
as_user "$P/bin/configurator" --new "$SCHEME" -o "$HOME_DIR/TAVR.Site.hex" ||
    fail "configurator --new failed"
# A parameter file finds its scheme among the installed ones by the file name rule.
as_user "$P/bin/configurator" --dump "$HOME_DIR/TAVR.Site.hex" >"$T/dump.txt" ||
    fail "configurator --dump failed"
[ -s "$T/dump.txt" ] || fail "configurator --dump printed nothing"

# In a session of its own, so that a simulator it leaves behind when it fails is ended with it
# and does not hold the test's output open.
as_user setsid sh -c 'echo $$ >"$0"; exec "$@"' "$HOME_DIR/suite.pgid" \
    env SUITE_INSTALLED_TEST=1 "$P/bin/$(basename "$PROGRAM")" && passed=yes || passed=no
kill -- -"$(cat "$HOME_DIR/suite.pgid")" 2>/dev/null || true
[ $passed = yes ] || fail "the installed suite test failed"

after=$(cd "$P" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort)
[ "$before" = "$after" ] || fail "something was written under the prefix:
$(diff <(echo "$before") <(echo "$after") || true)"
echo "InstallTest: passed"
