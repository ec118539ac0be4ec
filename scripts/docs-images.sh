#!/usr/bin/env bash
# Remakes the README's pictures from the demo: a frame, the contact sheet of frames, the
# channel plot and the audio panel. Run after a change that alters what the demo shows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zqhost_cli contact_sheet demo_lipsync
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/default/bin/zqhost run --out "$out/demo" >/dev/null
frames="$out/demo/frames"
cp "$frames/frame.0051.png" docs/demo-frame.png
cp "$out/demo/channels.svg" docs/demo-channels.svg
# Speaking, closed in a pause, blinking, smiling while speaking, frowning, closed again.
build/default/bin/contact_sheet docs/demo-contact.png 3 2 \
  "$frames/frame.0003.png" "$frames/frame.0015.png" "$frames/frame.0030.png" \
  "$frames/frame.0042.png" "$frames/frame.0057.png" "$frames/frame.0075.png"
# The lip-sync scene through the word "mixer".
build/default/bin/zqhost run build/default/examples/demo/lipsync.json --out "$out/lipsync" --quiet
frames="$out/lipsync/frames"
build/default/bin/contact_sheet docs/lipsync-contact.png 6 3 \
  "$frames/frame.0043.png" "$frames/frame.0044.png" "$frames/frame.0045.png" \
  "$frames/frame.0047.png" "$frames/frame.0048.png" "$frames/frame.0050.png"
(cd build/default/examples/demo && ../../bin/zqhost panel demo.json Key --png "$OLDPWD/docs/audio-panel.png" >/dev/null)
echo "docs/: demo-frame.png demo-contact.png lipsync-contact.png demo-channels.svg audio-panel.png"
