#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the suite as installed: the file list,
# the desktop entries and file types, the Debian package (scripts/package: its file list and
# lintian), and the installed programs run from the prefix by its owner (root in CI), who could
# write there and still finds nothing written under it: settings, device list and traffic log go
# to the user's folders.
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
    bin/devsim
    bin/tavrio
    lib/transducer-suite/TAVR.so
    share/applications/transducer-configurator.desktop
    share/bash-completion/completions/configurator
    share/bash-completion/completions/tavrio
    share/doc-base/transducer-suite-guide
    share/doc/transducer-suite/changelog.gz
    share/doc/transducer-suite/copyright
    share/doc/transducer-suite/guide.ru.html
    share/doc/transducer-suite/scheme-format.html
    share/icons/hicolor/128x128/apps/transducer-configurator.png
    share/icons/hicolor/16x16/apps/transducer-configurator.png
    share/icons/hicolor/32x32/apps/transducer-configurator.png
    share/icons/hicolor/48x48/apps/transducer-configurator.png
    share/icons/hicolor/scalable/apps/transducer-configurator.svg
    share/lintian/overrides/transducer-suite
    share/man/man1/configurator.1.gz
    share/man/man1/devsim.1.gz
    share/man/man1/metrology.1.gz
    share/man/man1/tavrio.1.gz
    share/mime/packages/transducer-suite.xml
    share/transducer-suite/TAVR.Demo.hex
    share/transducer-suite/TAVR.dvs
    share/transducer-suite/TAVR.scm
)
for f in "$SOURCE"/docs/images/*.png; do expected+=("share/doc/transducer-suite/images/${f##*/}"); done
for f in "$SOURCE"/docs/examples/*.scm; do expected+=("share/doc/transducer-suite/examples/${f##*/}"); done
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
have=$(cd "$P" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$want" = "$have" ] || fail "installed files differ:
$(diff <(echo "$want") <(echo "$have") || true)"

desktop-file-validate "$P"/share/applications/*.desktop || fail "a desktop entry does not validate"
grep -qx 'Exec=configurator %f' "$P/share/applications/transducer-configurator.desktop" ||
    fail "the configurator's entry does not pass the file it opens"

# The file types, as the desktop tells them (xdg-mime through GIO, which reads the shared MIME
# database) from the MIME database of a prefix that holds the system's types and the suite's: a
# scheme by its content, a Scheme source file stays text/x-scheme although both end in ".scm".
mkdir -p "$T/mimeprefix/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$P/share/mime/packages/transducer-suite.xml" \
    "$T/mimeprefix/mime/packages/"
XDG_DATA_DIRS="$T/mimeprefix" update-mime-database "$T/mimeprefix/mime" 2>"$T/mime.err" || fail "update-mime-database: $(cat "$T/mime.err")"
[ ! -s "$T/mime.err" ] || fail "update-mime-database: $(cat "$T/mime.err")"
grep -qx '50:application/x-transducer-scheme:\*.scm' "$T/mimeprefix/mime/globs2" ||
    fail "the glob for *.scm is not at the default weight"
grep -qx '40:application/x-transducer-parameters:\*.hex' "$T/mimeprefix/mime/globs2" || fail "no glob for *.hex"
mkdir -p "$T/files"
cp "$P/share/transducer-suite/TAVR.scm" "$P/share/transducer-suite/TAVR.Demo.hex" "$T/files/"
printf '(define (square x)\n  (* x x))\n' >"$T/files/guile.scm"
# xdg-mime asks GIO on a GNOME desktop and File::MimeInfo's mimetype outside any desktop.
filetype() {
    env -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        XDG_CURRENT_DESKTOP=$1 XDG_DATA_HOME="$T/mimeprefix/none" XDG_DATA_DIRS="$T/mimeprefix" \
        xdg-mime query filetype "$2"
}
for desktop in GNOME ""; do
    for c in TAVR.scm=application/x-transducer-scheme guile.scm=text/x-scheme \
        TAVR.Demo.hex=application/x-transducer-parameters; do
        type=$(filetype "$desktop" "$T/files/${c%%=*}")
        [ "$type" = "${c#*=}" ] ||
            fail "xdg-mime query filetype ${c%%=*} (desktop \"$desktop\"): $type, not ${c#*=}"
    done
done

# The package built from the same rules holds the same files under /usr.
deb=$("$SOURCE/scripts/package" --from "$BUILD" --output "$T/dist")
[ -f "$deb" ] || fail "scripts/package made no package: $deb"
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$want" = "$packaged" ] || fail "packaged files differ:
$(diff <(echo "$want") <(echo "$packaged") || true)"
[ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'post|pre')" ] ||
    fail "the package has maintainer scripts: $(dpkg-deb --ctrl-tarfile "$deb" | tar -t)"
# lintian, pedantic: no error and no warning (the schemes' Windows-1251 is overridden). A
# sanitizer build leaves _FORTIFY_SOURCE out, so only the release builds are checked for it.
lintian --pedantic "$deb" >"$T/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$T/lintian.txt" | grep -E '^[EW]:' &&
    fail "lintian: $(cat "$T/lintian.txt")"
hardening=hardening-no-relro,hardening-no-bindnow,hardening-no-fortify-functions
grep -qE '^SUITE_SANITIZE:[A-Z]+=(ON|thread)$' "$BUILD/CMakeCache.txt" &&
    hardening=hardening-no-relro,hardening-no-bindnow
lintian --tags "$hardening" "$deb" 2>&1 | grep -E '^[EWI]:' && fail "the binaries lack hardening"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libxml2 qt6-qpa-plugins; do
    [[ "$depends" == *"$d"* ]] || fail "the package does not depend on $d: $depends"
done

# The installed programs, run by the prefix's owner (who could write there) from the home folder,
# as the desktop menu starts them.
cp "$PROGRAM" "$P/bin/"
HOME_DIR=$T/home
mkdir -p "$HOME_DIR" "$T/job"
before=$(cd "$P" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort)
as_user() {
    (cd "$HOME_DIR" && env HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/config" \
        XDG_STATE_HOME="$HOME_DIR/state" "$@")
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

# The traffic log of an installed program: in the job folder it was started in; in the state
# folder when started in the home folder or in its own folder.
sim_out=$T/devsim.out
# In a session of its own as well: $! would name the subshell, not the simulator.
as_user setsid sh -c 'echo $$ >"$0"; exec "$@"' "$T/sim.pgid" "$P/bin/devsim" --tcp 0 \
    >"$sim_out" 2>&1 &
for _ in $(seq 100); do [ -s "$sim_out" ] && [ -s "$T/sim.pgid" ] && break; sleep 0.05; done
sim=$(cat "$T/sim.pgid")
port=$(head -1 "$sim_out")
trap 'kill -- -$sim 2>/dev/null || true; cleanup' EXIT
tavrio_in() {
    (cd "$1" && env HOME="$HOME_DIR" XDG_STATE_HOME="$HOME_DIR/state" \
        "$P/bin/tavrio" --tcp "127.0.0.1:$port" read-holding 4 2 >/dev/null) ||
        fail "tavrio in $1 failed"
}
rm -f "$HOME_DIR/state/tavr/io_debug.txt"
for folder in "$HOME_DIR" "$P/bin"; do
    tavrio_in "$folder"
    [ ! -e "$folder/io_debug.txt" ] || fail "tavrio started in $folder logged there"
    [ -s "$HOME_DIR/state/tavr/io_debug.txt" ] || fail "tavrio started in $folder logged nowhere"
    rm "$HOME_DIR/state/tavr/io_debug.txt"
done
tavrio_in "$T/job"
[ -s "$T/job/io_debug.txt" ] || fail "tavrio started in a job folder did not log there"
kill -- -"$sim" 2>/dev/null || true

after=$(cd "$P" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort)
[ "$before" = "$after" ] || fail "something was written under the prefix:
$(diff <(echo "$before") <(echo "$after") || true)"

# The prefix read-only and an unprivileged user: the installed files can be read and run.
chmod -R a-w "$P"
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$HOME_DIR"
    as_user setpriv --reuid=nobody --regid=nogroup --clear-groups \
        "$P/bin/configurator" --layout "$SCHEME" >/dev/null || fail "configurator --layout as nobody failed"
fi
echo "InstallTest: passed"
