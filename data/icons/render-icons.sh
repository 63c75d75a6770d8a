#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the application icon's PNG sizes for the hicolor theme from its
# SVG. The PNGs are kept in the tree so the build needs no SVG renderer; run
# this (rsvg-convert, Debian package librsvg2-bin) after changing the SVG.
set -eu
cd "$(dirname "$0")"
svg=hicolor/scalable/apps/org.nivora.Nivora.svg
for size in 16 22 24 32 48 64 128 256; do
  dir=hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --output "$dir/org.nivora.Nivora.png" "$svg"
done
