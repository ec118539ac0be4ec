#!/usr/bin/env bash
# Runs the bundled demo scene with `zqhost run`.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The demo needs the zqhost command, which is not built yet." >&2
exit 1
