// Playback-speed arithmetic of a session card, kept apart from the components so that the
// wheel and rounding rules can be checked case by case.

export const RATE_MIN = 0.5
export const RATE_MAX = 3
export const RATE_STEP = 0.05
export const RATE_PRESETS = [0.75, 1, 1.25, 1.5, 2] as const

/** Wheel travel, in pixels, that makes one speed step: one notch, however large its delta. */
export const WHEEL_NOTCH_PX = 50
/** Pixels per line for wheels that report their delta in lines. */
export const WHEEL_LINE_PX = 33

const DOM_DELTA_LINE = 1
const DOM_DELTA_PAGE = 2

export const roundTo2 = (x: number) => Math.round(x * 100) / 100

/** 1 → "1", 1.50 → "1.5", 0.75 → "0.75": two decimals at most, no trailing zeros. */
export function formatRate(rate: number): string {
  return String(roundTo2(rate))
}

/** Two rates that show the same are the same rate (an application may report 1.2500001). */
export const sameRate = (a: number, b: number) => roundTo2(a) === roundTo2(b)

/** The vertical wheel delta in pixels. */
export function wheelPixels(deltaY: number, deltaMode: number, pageHeight: number): number {
  if (deltaMode === DOM_DELTA_LINE) return deltaY * WHEEL_LINE_PX
  if (deltaMode === DOM_DELTA_PAGE) return deltaY * pageHeight
  return deltaY
}

/**
 * Adds one wheel delta to the accumulator. A delta of a notch or more replaces it, so a notch
 * is one step whatever its size; smaller deltas add up. Gives the new accumulator and the
 * speed step: +0.05 for a wheel turned away from the user (negative), −0.05 towards, 0 while
 * less than a notch has gathered.
 */
export function accumulateWheel(acc: number, deltaPx: number): { acc: number; step: number } {
  const next = Math.abs(deltaPx) >= WHEEL_NOTCH_PX ? deltaPx : acc + deltaPx
  if (Math.abs(next) < WHEEL_NOTCH_PX) return { acc: next, step: 0 }
  return { acc: 0, step: next < 0 ? RATE_STEP : -RATE_STEP }
}

/**
 * The rate one step away from `base`, on the 0.05 grid and within 0.5 to 3, rounded to two
 * decimals; null when that is no change (already at a limit).
 */
export function steppedRate(base: number, step: number): number | null {
  const onGrid = Math.round((base + step) / RATE_STEP) * RATE_STEP
  const next = roundTo2(Math.min(RATE_MAX, Math.max(RATE_MIN, onGrid)))
  return next === base ? null : next
}

/** The filled share of the speed slider, in percent. */
export const rateFill = (rate: number) => (100 * (rate - RATE_MIN)) / (RATE_MAX - RATE_MIN)
