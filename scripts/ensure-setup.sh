#!/usr/bin/env bash
# Runs the package set-up as root when something is missing: directly when we are root,
# through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then
  scripts/setup.sh
elif command -v sudo >/dev/null 2>&1; then
  scripts/setup.sh >/dev/null 2>&1 || sudo scripts/setup.sh
else
  scripts/setup.sh
fi
