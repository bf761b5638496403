#!/usr/bin/env bash
# Builds tools/make_reference and writes the generated references of docs/
# (the object kinds in docs/levels.md, the script functions in
# docs/scripting.md) from the code as it is. Run it after changing a kind,
# a property or a script function, and commit the pages.
#
#   tools/make_reference.sh [build folder]     (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release}
cmake --build "$bin" --target make_reference >/dev/null
"$bin/make_reference" "$root"
