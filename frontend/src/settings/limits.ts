// The range the back end keeps each number setting in, written by
// tools/commands/command_surface.cpp from its limits in
// tunedock/src/settings/settings.hpp. Do not edit: change them there and run
// `build/tools/command-surface --write .` (the unit tier fails while the two
// differ). The fields commit nothing outside them, so a save never carries a
// value the back end would clamp.

export interface Limits {
  min: number
  max: number
}

/** A back or forward jump, the view's and each rule's, in seconds. */
export const JUMP_SECONDS: Limits = { min: 1, max: 600 }
/** How long a key is held before the press counts as a hold, in milliseconds. */
export const HOLD_MS: Limits = { min: 200, max: 3000 }
/** What one press of a volume key changes, in percent. */
export const VOLUME_STEP: Limits = { min: 1, max: 20 }

/** The most per-app rules the back end keeps; a save with more is refused. */
export const MAX_RULES = 1000
