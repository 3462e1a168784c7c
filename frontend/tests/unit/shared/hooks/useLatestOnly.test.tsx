import { act, renderHook } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { useLatestOnly } from '../../../../src/shared/hooks/useLatestOnly'
import { settle } from '../../fakeHost'

/** A sender whose calls stay open until the test settles them. */
function deferredSender() {
  const calls: { value: number; resolve: () => void; reject: (e: unknown) => void }[] = []
  const send = (value: number) =>
    new Promise<void>((resolve, reject) => {
      calls.push({ value, resolve, reject })
    })
  return { calls, send, values: () => calls.map((c) => c.value) }
}

describe('useLatestOnly', () => {
  it('sends the first value at once and then only the newest one that waited', async () => {
    const s = deferredSender()
    const { result } = renderHook(() => useLatestOnly(s.send))
    result.current(10)
    result.current(20)
    result.current(30)
    result.current(0)
    expect(s.values()).toEqual([10])

    await act(async () => {
      s.calls[0].resolve()
      await settle()
    })
    expect(s.values()).toEqual([10, 0])

    await act(async () => {
      s.calls[1].resolve()
      await settle()
    })
    result.current(40)
    expect(s.values()).toEqual([10, 0, 40])
  })

  it('goes on with the pending value after a failure', async () => {
    const s = deferredSender()
    const { result } = renderHook(() => useLatestOnly(s.send))
    result.current(1)
    result.current(2)
    await act(async () => {
      s.calls[0].reject("Cadence.exe isn't playing audio anymore")
      await settle()
    })
    expect(s.values()).toEqual([1, 2])
  })

  it('goes on after a sender that throws', async () => {
    let n = 0
    const { result } = renderHook(() =>
      useLatestOnly((v: number) => {
        n++
        if (v === 1) throw new Error('thrown')
        return Promise.resolve()
      }),
    )
    result.current(1)
    result.current(2)
    await act(settle)
    expect(n).toBe(2)
  })

  it('keeps its function and uses the newest sender', async () => {
    const a = deferredSender()
    const b = deferredSender()
    const { result, rerender } = renderHook(({ send }) => useLatestOnly(send), { initialProps: { send: a.send } })
    const fn = result.current
    result.current(1)
    result.current(2)
    rerender({ send: b.send })
    expect(result.current).toBe(fn)
    await act(async () => {
      a.calls[0].resolve()
      await settle()
    })
    expect(a.values()).toEqual([1])
    expect(b.values()).toEqual([2])
  })
})
