#!/usr/bin/env bash
# Builds the program and runs it on the sample data tree (data/ in the repo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_TESTS=OFF -DVANTRO_BENCH=OFF
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd "$root"
# The sample sound banks, fonts, ball pictures and animations are made by our own tools (the TrueType
# faces come from Debian's fonts-dejavu-core), not kept in the repo.
if [ ! -f data/sounds/windows/soundbanksinfo.json ]; then
  "$root/build/release/make_sounds" "$root" >/dev/null
fi
"$root/build/release/make_fonts" "$root" >/dev/null
# Sample ball pictures, drawn by our own tool.
"$root/build/release/make_ball_images" "$root" >/dev/null
"$root/build/release/make_edit_icons" "$root" >/dev/null
# The sample levels' effect pictures.
"$root/build/release/make_level_art" "$root" >/dev/null
# The flipper paddles' pictures.
"$root/build/release/make_flipper_art" "$root" >/dev/null
# The buttons' and trapdoors' pictures.
"$root/build/release/make_button_art" "$root" >/dev/null
# The flat, stomp and rune flippers' pictures and the stomp machine's animation.
"$root/build/release/make_flat_flipper_art" "$root" >/dev/null
# The ball locks' and the curved flipper's pictures.
"$root/build/release/make_lock_art" "$root" >/dev/null
# The ember gate's pictures, its lamps and the editor's gate band.
"$root/build/release/make_gate_art" "$root" >/dev/null
# The destructibles' pictures of every style and damage stage.
"$root/build/release/make_destructible_art" "$root" >/dev/null
# The pinwheels', beacons', mailboxes' and fruit altars' pictures and animations.
"$root/build/release/make_specials_art" "$root" >/dev/null
# The tunnel's animation package and the shortcut's bars.
"$root/build/release/make_tunnel_art" "$root" >/dev/null
# The guide signs' pictures and the popup's marker.
"$root/build/release/make_sign_art" "$root" >/dev/null
# The grab point's animation package and the hero's tongue.
"$root/build/release/make_grab_art" "$root" >/dev/null
# The guide arrow and the secret circle's leaf cover.
"$root/build/release/make_guide_art" "$root" >/dev/null
# The sample levels' painted art items.
"$root/build/release/make_art_items" "$root" >/dev/null
# The pinball table's walls, rail and playfield, painted from its level.
"$root/build/release/make_table_art" "$root" >/dev/null
# The start screen's sky, ridges, stones and pool, painted from its level.
"$root/build/release/make_start_art" "$root" >/dev/null
# The shared pictures and controller glyphs loaded at start-up.
"$root/build/release/make_render_art" "$root" >/dev/null
# The base colour grading of the screen composite.
"$root/build/release/make_grading" "$root" >/dev/null
# Sample animation packages and their layer pictures.
"$root/build/release/make_anime" "$root/data" >/dev/null
"$root/build/release/make_map_art" "$root" >/dev/null
# The attract video, drawn by our own tool.
"$root/build/release/make_teaser" "$root" >/dev/null
exec "$root/build/release/kestrune" "$@"
