#!/usr/bin/env bash
# Builds velmora_<version>_<arch>.deb from a built tree: the install rules staged under /usr,
# the icon font as a link to Debian's copy, the documentation Debian asks for, and a control
# file whose Depends dpkg-shlibdeps computes from the program.
# Usage: scripts/package-deb.sh <build dir> [<output dir>]   (prints the package's path)
set -euo pipefail
umask 022

build=$(realpath "$1")
out=$(realpath "${2:-$1}")
source_dir=$(realpath "$(dirname "$0")/..")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "package-deb: no project version in $build/CMakeCache.txt" >&2; exit 1; }

work="$build/deb"
root="$work/root"
rm -rf "$work"
mkdir -p "$root/DEBIAN"

# Its own manifest name keeps the one of `make install` (install_manifest.txt) untouched.
DESTDIR="$root" cmake --install "$build" --prefix /usr --component velmora --strip >/dev/null
# As Debian's own packages are stripped: the compiler's notes go too.
strip --remove-section=.comment --remove-section=.note "$root/usr/lib/velmora/velmora"

# The font is Debian's (fonts-font-awesome, a dependency), reached through a link the engine
# follows when it opens the file; relative, as Debian wants links inside /usr.
font="$root/usr/lib/velmora/ui/fontawesome.ttf"
rm "$font"
ln -s ../../../share/fonts/truetype/font-awesome/fontawesome-webfont.ttf "$font"

doc="$root/usr/share/doc/velmora"
install -d "$doc"
install -m 0644 "$source_dir/packaging/deb/copyright" "$doc/copyright"
gzip -9n <"$source_dir/packaging/deb/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# dpkg-shlibdeps reads the package's name from a control file in the folder it runs in.
mkdir -p "$work/src/debian"
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/lib/velmora/velmora" | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

installed_size=$(du -sk --apparent-size "$root/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    -e "s/@SHLIBS@/$shlibs/" "$source_dir/packaging/deb/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$out/velmora_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
