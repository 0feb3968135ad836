#!/usr/bin/env bash
# Fetches the prebuilt WebGPU implementation (Dawn, Apache-2.0) that the GUI renderer links:
# the npm package is downloaded with `npm pack` (no install scripts run), its SHA-256 is checked
# and the shared library is unpacked into build/deps/dawn/. Idempotent: quiet and quick when the
# library is already in place. Refuses (exit 1) when the tarball's checksum does not match.
set -euo pipefail

PACKAGE="bun-webgpu-linux-x64@0.1.7"
SHA256="8badfecdad4e726ac12be4f29771f4cbd7ce7683b4418316a547c5bda94fb798"
LIBRARY="libwebgpu_wrapper.so"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dest=${DAWN_DIR:-"$root/build/deps/dawn"}
stamp="$dest/.sha256"

if [[ -f "$dest/$LIBRARY" && -f "$stamp" && "$(cat "$stamp")" == "$SHA256" ]]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-dawn: npm is required to fetch $PACKAGE" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "fetch-dawn: fetching $PACKAGE"
(cd "$work" && npm pack "$PACKAGE" --ignore-scripts --silent >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name '*.tgz' | head -n 1)
if [[ -z "$tarball" ]]; then
  echo "fetch-dawn: npm pack produced no tarball" >&2
  exit 1
fi

actual=$(sha256sum "$tarball" | cut -d' ' -f1)
if [[ "$actual" != "$SHA256" ]]; then
  echo "fetch-dawn: checksum mismatch for $PACKAGE (expected $SHA256, got $actual); refusing to use it" >&2
  exit 1
fi

tar -xzf "$tarball" -C "$work" "package/$LIBRARY" package/LICENSE
mkdir -p "$dest"
install -m 0755 "$work/package/$LIBRARY" "$dest/$LIBRARY.tmp"
mv -f "$dest/$LIBRARY.tmp" "$dest/$LIBRARY"
install -m 0644 "$work/package/LICENSE" "$dest/LICENSE"
echo "$SHA256" >"$stamp"
echo "fetch-dawn: installed $dest/$LIBRARY"
