import { describe, expect, it } from 'vitest'
import { accumulateWheel, formatRate, steppedRate, wheelPixels } from '../../../src/mixer/rate'

/** Feeds wheel deltas (pixels) to a card at `rate`; gives the rate after each delta. */
function wheel(rate: number, deltas: number[]): number[] {
  let acc = 0
  return deltas.map((delta) => {
    const r = accumulateWheel(acc, delta)
    acc = r.acc
    if (r.step !== 0) rate = steppedRate(rate, r.step) ?? rate
    return rate
  })
}

describe('Ctrl/Cmd + wheel', () => {
  it.each([
    ['one notch towards the user at 1', 1, [120], [0.95]],
    ['one notch away at 1', 1, [-120], [1.05]],
    ['towards the user at the 0.5 limit', 0.5, [120], [0.5]],
    ['away at the 3 limit', 3, [-120], [3]],
    ['1.33 reported, one notch away: back on the grid', 1.33, [-120], [1.4]],
    ['1.33 reported, one notch towards', 1.33, [120], [1.3]],
    ['10-px deltas: five make a step', 1, [-10, -10, -10, -10, -10, -10], [1, 1, 1, 1, 1.05, 1.05]],
    ['a huge delta is still one step', 1, [-2400], [1.05]],
    ['exactly 50 px is a notch', 1, [50], [0.95]],
    ['49 px is not', 1, [49, 1], [1, 0.95]],
    ['a burst of notches, one step each', 1, [-120, -120, -120, -100], [1.05, 1.1, 1.15, 1.2]],
    ['a notch replaces what small deltas gathered', 1, [40, -120, 10], [1, 1.05, 1.05]],
    ['small deltas in both directions cancel', 1, [30, -30, 30, -30], [1, 1, 1, 1]],
  ])('%s', (_, rate, deltas, expected) => {
    expect(wheel(rate, deltas)).toEqual(expected)
  })

  it('walks the whole range on the 0.05 grid without drift', () => {
    const up = wheel(0.5, Array(60).fill(-120))
    expect(up.slice(0, 50)).toEqual(Array.from({ length: 50 }, (_, i) => (55 + 5 * i) / 100))
    expect(up.slice(49)).toEqual(Array(11).fill(3))
    expect(wheel(3, Array(60).fill(120)).at(-1)).toBe(0.5)
  })

  it('gives null when the step changes nothing', () => {
    expect(steppedRate(0.5, -0.05)).toBeNull()
    expect(steppedRate(3, 0.05)).toBeNull()
    expect(steppedRate(0.95, 0.05)).toBe(1)
  })

  it.each([
    ['pixels as they are', 10, 0, 10],
    ['lines times 33', 3, 1, 99],
    ['one line up', -1, 1, -33],
    ['pages times the page height', 1, 2, 560],
  ])('wheel delta: %s', (_, deltaY, mode, px) => {
    expect(wheelPixels(deltaY, mode, 560)).toBe(px)
  })
})

describe('formatRate', () => {
  it.each([
    [1, '1'],
    [1.5, '1.5'],
    [1.5 + 1e-12, '1.5'],
    [0.75, '0.75'],
    [0.95 + 0.05, '1'],
    [1.333, '1.33'],
    [2.999, '3'],
    [0.5, '0.5'],
  ])('%s → %s', (rate, text) => {
    expect(formatRate(rate)).toBe(text)
  })
})
