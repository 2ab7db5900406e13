#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack -G DEB` make of a finished build (default
# folder "build", configured with -DCMAKE_INSTALL_PREFIX=/usr as scripts/test.sh does):
#  1. installs into a temporary DESTDIR and compares the tree with the expected files:
#     nothing missing, nothing else (no simulator, no test);
#  2. the run paths are relative and none has an empty entry (the current directory to
#     the loader), and the installed programs run --help (Burnix also --version, and
#     starts) with no LD_LIBRARY_PATH, finding their libraries in the tree and never a
#     library planted in the folder they are started from; a missing USB adapter library
#     is reported with the tree's own folders;
#  3. the desktop entry and the AppStream file validate (AppStream's pedantic checks
#     included), the manual pages render without warnings;
#  4. the installed burnix-cli's install-driver writes under a temporary --root (as root);
#  5. builds the Debian package, lists it, and checks its files (under /usr, whatever the
#     build's prefix), its manual pages, changelog and dependencies, and runs lintian on
#     it: no error, no warning.
# Everything happens in a temporary folder; the programs run with TARVIX_SANDBOX set,
# so no port, module or file of the machine is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

prefix=$(cache CMAKE_INSTALL_PREFIX)
private=$(cache BURNIX_PRIVATE_LIBDIR)
udev=$(cache BURNIX_UDEV_RULES_DIR)
[ -n "$prefix" ] && [ -n "$private" ] && [ -n "$udev" ] || fail "$build is not a configured build"

echo "== cmake --install into a temporary DESTDIR (prefix $prefix)"
dest=$work/dest
DESTDIR=$dest cmake --install "$build" >"$work/install.log"
root=$dest$prefix
(cd "$dest" && find . \( -type f -o -type l -o -type d -empty \) | sed 's|^\./|/|' | sort) \
  >"$work/tree"
(cd "$dest" && find . \( -type f -o -type l \) | sed 's|^\./|/|' | sort) >"$work/tree-files"
cat "$work/tree"

# The expected files, relative to the prefix.
{
  echo "bin/Burnix"
  echo "bin/burnix-cli"
  echo "$private/libTarvix.so"
  echo "$private/libDLPortIO.so"
  echo "$private/vendor"
  echo "$udev/60-burnix.rules"
  echo "share/applications/burnix.desktop"
  echo "share/metainfo/com.velmora.burnix.metainfo.xml"
  for size in 16 22 24 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x$size/apps/burnix.png"
  done
  echo "share/man/man1/Burnix.1.gz"
  echo "share/man/man1/burnix-cli.1.gz"
  echo "share/doc/burnix/README.md"
  echo "share/doc/burnix/copyright"
  echo "share/doc/burnix/changelog.gz"
  (cd docs && find . -name '*.png' -o -name '*.schema.json' | sed 's|^\./|share/doc/burnix/docs/|')
  # The project's own I2C adapter library, when the build has it.
  if grep -q '^easyusb_i2c' <(cmake --build "$build" --target help 2>/dev/null | sed 's/^\.\.\. //'); then
    echo "$private/libEasyUSB.so"
  fi
} | sed "s|^|$prefix/|" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/tree" >"$work/tree.diff"; then
  cat "$work/tree.diff" >&2
  fail "the installed tree differs from the expected files (- missing, + unexpected)"
fi
if grep -v '^/usr/share/doc/' "$work/tree" | grep -Ei 'sim|test|gtest|bench|fuzz'; then
  fail "a simulator or test file was installed"
fi

echo "== run paths and the installed programs, without LD_LIBRARY_PATH"
for elf in "$root/bin/Burnix" "$root/bin/burnix-cli"; do
  readelf -d "$elf" | grep "RUNPATH.*\[\$ORIGIN/[^]:]*burnix\]" >/dev/null ||
    fail "$elf has no relative run path to the private library folder"
done
readelf -d "$root/$private/libTarvix.so" | grep 'RUNPATH.*\[\$ORIGIN/vendor:\$ORIGIN\]' >/dev/null ||
  fail "libTarvix.so does not search its vendor folder and its own folder"
if readelf -d "$root/bin/Burnix" "$root/bin/burnix-cli" "$root/$private/"*.so |
  grep -E 'R(UN)?PATH' | grep -F "$build"; then
  fail "a run path names the build folder"
fi
# An empty entry of a run path is the current directory to the loader.
while IFS= read -r file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  if readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/:\2:/p' | grep -q '::'; then
    readelf -d "$file" | grep -E 'R(UN)?PATH' >&2
    fail "a run path of $file has an empty entry: the current directory"
  fi
done < <(find "$dest" -type f)

# A plain environment: no library path, the port library sandboxed, settings of its own.
plain=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config"
  XDG_RUNTIME_DIR="$work/runtime" TARVIX_SANDBOX=1 QT_QPA_PLATFORM=offscreen)
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
# The programs start from a folder that holds a library planted under the names of those
# they load (the run-path test's, when the build has it): it must never be loaded.
planted=$work/planted
mkdir -p "$planted"
planted_library=$build/test-stubs/planted/libplanted.so
if [ -f "$planted_library" ]; then
  for name in libEasyUSB.so libDLPortIO.so libTarvix.so libQt6Core.so.6 libQt6Gui.so.6 \
    libQt6Widgets.so.6 libQt6SerialPort.so.6; do
    cp "$planted_library" "$planted/$name"
  done
fi
plain+=(BURNIX_PLANTED_MARK="$work/planted-mark")
for program in burnix-cli Burnix; do
  if ! ldd "$root/bin/$program" | grep "libTarvix.so => $root/bin/../$private/libTarvix.so" >/dev/null; then
    ldd "$root/bin/$program" >&2
    fail "$program does not load libTarvix.so from the installed tree"
  fi
  (cd "$planted" && "${plain[@]}" "$root/bin/$program" --help) >"$work/help.out" 2>&1 || {
    cat "$work/help.out" >&2
    fail "$program --help failed"
  }
  grep -q '^Usage:' "$work/help.out" || fail "$program --help printed no usage"
  echo "$program --help: $(head -n 1 "$work/help.out")"
done
# The output is read whole before grep looks at it: grep -q stops reading at its
# first match, and under pipefail the writer's broken pipe would fail the check.
cli_help=$("${plain[@]}" "$root/bin/burnix-cli" --help)
grep -q 'burnix-cli install-driver' <<<"$cli_help" ||
  fail "burnix-cli --help does not name install-driver"
version=$("${plain[@]}" "$root/bin/Burnix" --version)
grep -qx 'Burnix [0-9.]*' <<<"$version" || fail "Burnix --version"
# The window starts and keeps running (its event loop) until it is stopped.
status=0
(cd "$planted" && "${plain[@]}" timeout 4 "$root/bin/Burnix") >"$work/burnix.out" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  cat "$work/burnix.out" >&2
  fail "the installed Burnix did not keep running (exit status $status)"
fi
echo "Burnix: started and ran until stopped"
if [ ! -e "$root/$private/libEasyUSB.so" ]; then
  # No adapter library installed: the message names the file and the tree's folders.
  (cd "$planted" && "${plain[@]}" "$root/bin/burnix-cli" --port USB auto) >"$work/usb.out" 2>"$work/usb.err" &&
    fail "burnix-cli --port USB succeeded without an adapter library"
  if ! grep -q "Library libEasyUSB.so not found!" "$work/usb.err" ||
    ! grep -qF "Put the USB adapter's libEasyUSB.so into $root/$private/vendor" "$work/usb.err"; then
    cat "$work/usb.err" >&2
    fail "the missing libEasyUSB.so is not reported with the installed folders"
  fi
  echo "burnix-cli --port USB: $(head -n 1 "$work/usb.err")"
fi

[ ! -e "$work/planted-mark" ] || fail "an installed program loaded a library from the folder it started in"

echo "== desktop entry, AppStream file, manual pages"
desktop-file-validate "$root/share/applications/burnix.desktop"
# Pedantic findings pass appstreamcli's own status; here none may remain.
if ! appstreamcli validate --pedantic --no-net "$root/share/metainfo/com.velmora.burnix.metainfo.xml" \
  >"$work/appstream.out" 2>&1 || grep -E '^[EWIP]: ' "$work/appstream.out" >/dev/null; then
  cat "$work/appstream.out" >&2
  fail "the AppStream file does not pass appstreamcli validate --pedantic"
fi
echo "AppStream: $(tail -n 1 "$work/appstream.out")"
for page in "$root"/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man.out" 2>"$work/man.err"
  if [ -s "$work/man.err" ] || [ "$(wc -l <"$work/man.out")" -lt 20 ]; then
    cat "$work/man.err" >&2
    fail "the manual page $page does not render cleanly"
  fi
  echo "$(basename "$page"): $(wc -l <"$work/man.out") lines"
done

if [ "$(id -u)" -eq 0 ]; then
  echo "== install-driver of the installed burnix-cli, under a temporary --root"
  target=$work/target-root
  mkdir -p "$target"
  "${plain[@]}" "$root/bin/burnix-cli" install-driver --root "$target"
  cmp "$target/etc/udev/rules.d/60-burnix.rules" "$root/$udev/60-burnix.rules" ||
    fail "install-driver wrote another rule than the one installed"
  "${plain[@]}" "$root/bin/burnix-cli" install-driver --root "$target" | grep '^wrote' >/dev/null &&
    fail "a second install-driver run changed something"
fi

echo "== the Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log") || {
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
}
deb=$(ls "$work"/package/burnix_*.deb)
echo "$(basename "$deb"):"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\|Installed-Size\):/  \1:/p'
dpkg-deb --contents "$deb"
# The package holds the same files as the installed tree, under /usr whatever the build's
# prefix; its manual pages name the package's folders, not the build's prefix.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/deb-files"
sed "s|^$prefix/|/usr/|" "$work/tree-files" | sort >"$work/tree-files-usr"
diff -u "$work/tree-files-usr" "$work/deb-files" ||
  fail "the package's files differ from the installed tree (the prefix $prefix taken as /usr)"
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  if [ "$prefix" != /usr ] && zcat "$page" | grep -F "$prefix/" >/dev/null; then
    fail "the package's manual page $(basename "$page") names the build's prefix $prefix"
  fi
  zcat "$page" | grep -F "/usr/" >/dev/null || fail "the package's manual page $(basename "$page") names no folder"
done
version=$(dpkg-deb --field "$deb" Version)
changelog_version=$(zcat "$unpacked/usr/share/doc/burnix/changelog.gz" | sed -n '1s/^burnix (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's latest entry is $changelog_version, the package $version (packaging/deb/changelog)"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libqt6core6 libqt6widgets6 libqt6serialport6; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib ($depends)"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep 'postinst' >/dev/null || fail "no postinst in the package"
# Debian's own checks of a package: no error and no warning.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out" >&2
  fail "lintian finds errors or warnings in the package"
}
grep -E '^[EW]: ' "$work/lintian.out" >&2 && fail "lintian finds errors or warnings in the package"
echo "lintian: no errors or warnings"
echo "== install check passed"
