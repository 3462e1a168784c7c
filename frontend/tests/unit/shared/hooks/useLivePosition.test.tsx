import { act, renderHook } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { livePosition, useLivePosition } from '../../../../src/shared/hooks/useLivePosition'
import { session } from '../../../e2e/host/fixtures'

afterEach(() => {
  vi.useRealTimers()
})

describe('livePosition', () => {
  const at = 50_000
  it.each([
    ['rate 2, one second on', { rate: 2 }, 1000, 12_000],
    ['rate null advances at 1', { rate: null }, 1000, 11_000],
    ['paused stays', { playing: false }, 5000, 10_000],
    ['capped at the duration', { durationMs: 10_500 }, 5000, 10_500],
    ['no duration, no cap', { durationMs: null }, 5000, 15_000],
    ['a clock behind fetchedAt counts as no time', {}, -3000, 10_000],
    ['not rounded', { rate: 1.5 }, 1, 10_001.5],
    ['no position', { positionMs: null }, 1000, null],
  ])('%s', (_, over, elapsed, expected) => {
    const s = session({ positionMs: 10_000, durationMs: 60_000, rate: 1, playing: true, ...over })
    expect(livePosition(s, at, at + elapsed)).toBe(expected)
  })
})

describe('useLivePosition', () => {
  it('moves four times a second while playing, and stands still once paused', () => {
    vi.useFakeTimers()
    vi.setSystemTime(0)
    const playing = session({ positionMs: 1000, durationMs: 60_000, rate: 1 })
    const { result, rerender } = renderHook(({ s }) => useLivePosition(s, 0), { initialProps: { s: playing } })
    expect(result.current).toBe(1000)
    act(() => void vi.advanceTimersByTime(250))
    expect(result.current).toBe(1250)
    act(() => void vi.advanceTimersByTime(750))
    expect(result.current).toBe(2000)

    rerender({ s: { ...playing, playing: false } })
    expect(result.current).toBe(1000)
    expect(vi.getTimerCount()).toBe(0)
  })
})
