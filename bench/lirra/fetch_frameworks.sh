#!/bin/sh
# Fetches the CSS frameworks that bench_lirra compiles (their Sass sources, from the npm registry)
# into a cache folder outside the source tree, unpacked once per version. Prints the folder, which
# bench_lirra reads from LIRRA_BENCH_FRAMEWORKS.
set -eu
dir="${LIRRA_BENCH_FRAMEWORKS:-${XDG_CACHE_HOME:-$HOME/.cache}/vantry-bench/lirra-frameworks}"
mkdir -p "$dir"
cd "$dir"
for spec in bootstrap@4.6.2 foundation-sites@6.9.0 uikit@3.25.29 @picocss/pico@2.1.1; do
    name=$(printf '%s' "$spec" | sed 's/^@//; s/@.*//; s#/#-#')
    if [ ! -d "$name/package" ]; then
        tarball=$(npm pack --silent "$spec" | tail -n 1)
        mkdir -p "$name.tmp"
        tar xzf "$tarball" -C "$name.tmp"
        rm -f "$tarball"
        rm -rf "$name"
        mv "$name.tmp" "$name"
    fi
done
printf '%s\n' "$dir"
