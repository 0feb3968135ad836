#!/usr/bin/env bash
# Fetches the single-header SVG parser and rasteriser (nanosvg, zlib licence) that the GUI
# library's SVG images use. Debian ships it only inside the source package of wxwidgets3.2
# (folder 3rdparty/nanosvg), so the package's sources are downloaded through apt with a private
# apt configuration (a deb-src entry derived from this machine's Debian entry; the system's
# sources and package lists are left alone; apt checks the download against the archive's
# signed index), and only the two headers and their licence are extracted, checked by SHA-256
# and placed in build/deps/nanosvg/. Nothing of the package is built or run.
# Idempotent: quiet and quick when the checked files are already in place. Refuses (exit 1)
# when a checksum does not match.
set -euo pipefail

SOURCE_PACKAGE="wxwidgets3.2"
VERSION="3.2.2+dfsg-2"
SUBDIR="3rdparty/nanosvg"
FILES=(src/nanosvg.h src/nanosvgrast.h LICENSE.txt)
declare -A SHA256=(
  [nanosvg.h]="8167fef92fe6a6e5cbbd74b9aec849ce1fab37eaf9709de81d7160fa2abd944f"
  [nanosvgrast.h]="43324ffdc5d2e11d829e5bea1ab4fa537e2528036133555634ec55f4bdaa1448"
  [LICENSE.txt]="e82bc3dd03400aecabe12201219ba14750dbc4b36faab58663a7a6068548d372"
)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dest=${NANOSVG_DIR:-"$root/build/deps/nanosvg"}

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

checked() {
  local name
  for name in "${!SHA256[@]}"; do
    [[ -f "$1/$name" && "$(sha_of "$1/$name")" == "${SHA256[$name]}" ]] || return 1
  done
}

if checked "$dest"; then
  exit 0
fi

# The machine's Debian archive (not the security archive) and release: the first deb822 entry
# of the main archive, else the first one-line "deb" entry, else Debian's own mirror and the
# os-release code name.
uri="" suite=""
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" && -z "$uri" ]] || continue
  read -r uri suite < <(awk 'BEGIN { RS = "" }
    {
      u = ""; s = ""; t = ""
      n = split($0, lines, "\n")
      for (i = 1; i <= n; ++i) {
        if (lines[i] ~ /^URIs:/) { split(lines[i], w, /[ \t]+/); u = w[2] }
        if (lines[i] ~ /^Suites:/) { split(lines[i], w, /[ \t]+/); s = w[2] }
        if (lines[i] ~ /^Types:/) t = lines[i]
      }
      if (t ~ /deb/ && u ~ /debian/ && u !~ /security/ && s != "" && s !~ /-/) { print u, s; exit }
    }' "$f") || true
done
if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
  read -r uri suite < <(awk '$1 == "deb" && $2 ~ /debian/ && $2 !~ /security/ && $3 !~ /-/ {
      print $2, $3; exit }' /etc/apt/sources.list) || true
fi
if [[ -z "$uri" ]]; then
  uri="http://deb.debian.org/debian"
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "Types: deb-src"
  echo "URIs: $uri"
  echo "Suites: $suite"
  echo "Components: main"
  [[ -f "$keyring" ]] && echo "Signed-By: $keyring"
} >"$work/etc/sources.list.d/src.sources"
apt_private=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=$(id -un)"
)

echo "fetch-nanosvg: fetching the sources of $SOURCE_PACKAGE $VERSION from $uri $suite"
apt-get "${apt_private[@]}" -qq update >/dev/null
(cd "$work" && apt-get "${apt_private[@]}" -qq source --download-only \
  "$SOURCE_PACKAGE=$VERSION" >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name "${SOURCE_PACKAGE}_*.orig.tar.*" | head -n 1)
if [[ -z "$tarball" ]]; then
  echo "fetch-nanosvg: apt fetched no source tarball of $SOURCE_PACKAGE" >&2
  exit 1
fi

# The tarball's top folder is named after the upstream version.
members=()
for file in "${FILES[@]}"; do members+=("*/$SUBDIR/$file"); done
mkdir -p "$work/src"
tar -xf "$tarball" -C "$work/src" --wildcards --no-wildcards-match-slash "${members[@]}"
top=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
mkdir -p "$work/out"
for file in "${FILES[@]}"; do
  name=$(basename "$file")
  actual=$(sha_of "$top/$SUBDIR/$file")
  if [[ "$actual" != "${SHA256[$name]}" ]]; then
    echo "fetch-nanosvg: checksum mismatch for $name (expected ${SHA256[$name]}, got $actual); refusing to use it" >&2
    exit 1
  fi
  install -m 0644 "$top/$SUBDIR/$file" "$work/out/$name"
done
mkdir -p "$dest"
for name in "${!SHA256[@]}"; do mv -f "$work/out/$name" "$dest/$name"; done
echo "fetch-nanosvg: installed $dest"
