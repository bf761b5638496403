#!/usr/bin/env bash
# Makes the sample data's generated files (sound banks, fonts, pictures,
# animations, the attract video) with our own tools:
#   tools/make_data.sh ROOT TOOLS_FOLDER
# A tool runs again only when something it reads changed since its last run:
# its own binary or the data it is listed with below (files, or a folder:
# any file in it; never a folder the tool writes into), or when a file its
# last run wrote is gone. Each run's
# stamp, processed/tool_stamps/<tool>, lists what it wrote; its time is the
# run's start. Remove that folder to run every tool again.
# Prints one line naming the tools that ran.
set -euo pipefail
root=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
cd "$root"
stamps=processed/tool_stamps
ran=()

# Whether the stamp is newer than every input and the files it lists exist.
current() {
  local stamp=$1
  shift
  [ -f "$stamp" ] || return 1
  # -H: a tool that is a link counts with the file it points to.
  [ -z "$(find -H "$@" -newer "$stamp" -print -quit 2>/dev/null)" ] || return 1
  local out
  while IFS= read -r out; do
    [ -e "$out" ] || return 1
  done <"$stamp"
  return 0
}

# tool NAME ARGUMENT [INPUT...]: runs bin/NAME ARGUMENT unless it is current.
tool() {
  local name=$1 argument=$2
  shift 2
  local stamp=$stamps/$name
  if current "$stamp" "$bin/$name" "$@"; then
    return 0
  fi
  mkdir -p "$stamps"
  local start=$stamps/.$name.start
  : >"$start"
  "$bin/$name" "$argument" >/dev/null
  # What this run wrote, and what earlier runs wrote that is still there
  # (a tool may leave a file alone whose bytes would not change).
  {
    find data -type f -newer "$start" -print
    if [ -f "$stamp" ]; then
      local out
      while IFS= read -r out; do
        if [ -e "$out" ]; then printf '%s\n' "$out"; fi
      done <"$stamp"
    fi
  } | sort -u >"$start.list"
  mv "$start.list" "$stamp"
  touch -r "$start" "$stamp"
  rm -f "$start"
  ran+=("$name")
}

# The sample sound banks, fonts, ball pictures and animations are made by our own tools (the TrueType
# faces come from Debian's fonts-dejavu-core), not kept in the repo.
tool make_sounds "$root"
tool make_fonts "$root" /usr/share/fonts/truetype/dejavu
# Sample ball pictures, drawn by our own tool.
tool make_ball_images "$root"
tool make_edit_icons "$root"
# The sample levels' effect pictures.
tool make_level_art "$root"
# The flipper paddles' pictures.
tool make_flipper_art "$root"
# The buttons', switches' and trapdoors' pictures.
tool make_button_art "$root"
# The flat, stomp and rune flippers' pictures and the stomp machine's animation.
tool make_flat_flipper_art "$root"
# The ball locks', the drain's and the curved flipper's pictures.
tool make_lock_art "$root"
# The ember gate's pictures, its lamps and the editor's gate band.
tool make_gate_art "$root"
# The destructibles' pictures of every style and damage stage.
tool make_destructible_art "$root"
# The pinwheels', beacons', mailboxes' and fruit altars' pictures and animations.
tool make_specials_art "$root"
# The tunnel's animation package and the shortcut's bars.
tool make_tunnel_art "$root"
# The guide signs' pictures and the popup's marker.
tool make_sign_art "$root"
# The grab point's animation package and the hero's tongue.
tool make_grab_art "$root"
# The guide arrow and the secret circle's leaf cover.
tool make_guide_art "$root"
# The sample levels' painted art items, drawn for the levels.
tool make_art_items "$root" data/levels/*/level.json
# The pinball table's walls, rail and playfield, painted from its level.
tool make_table_art "$root" data/levels/bumbleglen_table/level.json
# The start screen's sky, ridges, stones and pool, painted from its level.
tool make_start_art "$root" data/levels/_start_screen/level.json
# The shared pictures and controller glyphs loaded at start-up.
tool make_render_art "$root"
# The base colour grading of the screen composite.
tool make_grading "$root"
# Sample animation packages and their layer pictures, and the hero's ragdoll level.
tool make_anime "$root/data" data/levels/ragdoll_bo/level.json data/levels/ragdoll_garland/level.json
# The clip areas' skies and the map's thumbnails of the sample levels.
tool make_map_art "$root" data/levels/*/level.json
# The world-map screen's markers, route nests and lines, fog brush, cloud drift, zoom icon and label backing.
tool make_map_marker_art "$root"
# The attract video, drawn by our own tool.
tool make_teaser "$root"
# The shared particle effects (fx.json), the particle pictures they draw and the
# definitions of the sample effect levels.
tool make_effects "$root" data/fx/spark_fountain/level.json
# The ambient particle streams' pictures (smoke, fireflies, glowdust, dust bunnies).
tool make_ambient_art "$root"
# The pond beside the table, painted from its level's geometry.
tool make_pond_art "$root" data/levels/bumbleglen_pond/level.json
# The HUD's pictures: the fruit counter's plate, the health bar, the quest badge and the timer's plaque.
tool make_hud_art "$root"
# The UI library's pictures: the colour picker's hue ring, handle and eyedropper, and the dialog box's
# panels and name plate.
tool make_ui_art "$root"
# The tree menus' arrow, check-mark and key-cap pictures, the volume icons and the game menus' face (fonts-comfortaa).
tool make_menu_art "$root"
# The item list's medallions and wallets and the item notice's badge, hint and alert mark.
tool make_item_art "$root"

# The inventory screen's board animation, its slot ring, scroll arrow, count badge and item shadow.
tool make_inventory_art "$root"
# The level editor's toolbar pictograms, curves, materials, check boxes, sidebar marks, lamps and background.
tool make_edit_art "$root"

echo "make_data: ran ${#ran[@]} tools${ran[*]:+: ${ran[*]}}"
