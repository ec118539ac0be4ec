#!/usr/bin/env bash
# Builds the project (installing what is missing first) and runs the bundled demo scene
# with `zqhost run`. Outputs go to out/demo/ unless --out says otherwise; further
# arguments are passed on to `zqhost run` (e.g. --frames 0-30, --threads 4).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zqhost_cli
build/default/bin/zqhost run --out out/demo "$@"
echo "The demo's outputs: out/demo/frames/*.png (rendered and filtered frames), out/demo/channels.svg"
echo "(the driven channels over the frames), out/demo/channels.csv, out/demo/objects/*.obj."
