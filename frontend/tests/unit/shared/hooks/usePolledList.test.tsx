import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useAudioApps } from '../../../../src/shared/hooks/useAudioApps'
import { useNowPlaying } from '../../../../src/shared/hooks/useNowPlaying'
import { app, session } from '../../../e2e/host/fixtures'
import { installHost, settle, type FakeHost } from '../../fakeHost'

let visibility: DocumentVisibilityState
let host: FakeHost

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_000_000)
  visibility = 'visible'
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
  host = installHost('mixer')
  host.respond('get_now_playing', () => 'defer')
})

afterEach(() => {
  vi.useRealTimers()
})

const polls = () => host.calls('get_now_playing')
const answer = async (i: number, ids: string[]) => {
  await act(async () => {
    host.resolve(
      polls()[i],
      ids.map((appId) => session({ appId })),
    )
    await settle()
  })
}
const ids = (r: { current: ReturnType<typeof useNowPlaying> }) => r.current.sessions.map((s) => s.appId)

describe('poll chain', () => {
  it('ticks at once, then every interval without waiting for answers', () => {
    renderHook(() => useNowPlaying(true, 1000))
    expect(polls()).toHaveLength(1)
    vi.advanceTimersByTime(999)
    expect(polls()).toHaveLength(1)
    vi.advanceTimersByTime(1)
    vi.advanceTimersByTime(1000)
    expect(polls()).toHaveLength(3)
  })

  it('skips its call while the page is hidden but keeps ticking', () => {
    visibility = 'hidden'
    renderHook(() => useNowPlaying(true, 1000))
    vi.advanceTimersByTime(2000)
    expect(polls()).toHaveLength(0)
    visibility = 'visible'
    vi.advanceTimersByTime(1000)
    expect(polls()).toHaveLength(1)
  })

  it('stops when inactive or unmounted and starts again at once when active', () => {
    const { rerender, unmount } = renderHook(({ active }) => useNowPlaying(active, 1000), {
      initialProps: { active: false },
    })
    vi.advanceTimersByTime(3000)
    expect(polls()).toHaveLength(0)
    rerender({ active: true })
    expect(polls()).toHaveLength(1)
    rerender({ active: false })
    vi.advanceTimersByTime(3000)
    expect(polls()).toHaveLength(1)
    rerender({ active: true })
    expect(polls()).toHaveLength(2)
    unmount()
    vi.advanceTimersByTime(3000)
    expect(polls()).toHaveLength(2)
  })

  it('restarts at once when the interval changes', () => {
    const { rerender } = renderHook(({ ms }) => useNowPlaying(true, ms), { initialProps: { ms: 1000 } })
    rerender({ ms: 2000 })
    expect(polls()).toHaveLength(2)
    vi.advanceTimersByTime(1999)
    expect(polls()).toHaveLength(2)
  })

  it('keeps refresh the same function across renders', () => {
    const { result, rerender } = renderHook(({ active }) => useNowPlaying(active, 1000), {
      initialProps: { active: false },
    })
    const first = result.current.refresh
    rerender({ active: true })
    expect(result.current.refresh).toBe(first)
  })
})

describe('order and answers', () => {
  it('shows new items after the known ones, and a returning one after the rest', async () => {
    const { result } = renderHook(() => useNowPlaying(true, 1000))
    await answer(0, ['a', 'b'])
    expect(ids(result)).toEqual(['a', 'b'])

    act(() => void vi.advanceTimersByTime(1000))
    await answer(1, ['c', 'b', 'a'])
    expect(ids(result)).toEqual(['a', 'b', 'c'])

    act(() => void vi.advanceTimersByTime(1000))
    await answer(2, ['c', 'b'])
    expect(ids(result)).toEqual(['b', 'c'])

    act(() => void vi.advanceTimersByTime(1000))
    await answer(3, ['a', 'c', 'b'])
    expect(ids(result)).toEqual(['b', 'c', 'a'])
  })

  it('takes the order of the answer as it comes after a reset', async () => {
    const { result } = renderHook(() => useNowPlaying(true, 1000))
    await answer(0, ['a', 'b'])
    act(() => result.current.refresh(true))
    await answer(1, ['b', 'a'])
    expect(ids(result)).toEqual(['b', 'a'])
  })

  it('lets the last answer to arrive win', async () => {
    const { result } = renderHook(() => useNowPlaying(true, 1000))
    act(() => void vi.advanceTimersByTime(1000))
    await answer(1, ['newer'])
    await answer(0, ['older'])
    expect(ids(result)).toEqual(['older'])
  })

  it('keeps the list and fetchedAt on a failure, and clears the error on the next success', async () => {
    const { result } = renderHook(() => useNowPlaying(true, 1000))
    await answer(0, ['a'])
    expect(result.current.fetchedAt).toBe(1_000_000)

    vi.setSystemTime(1_001_000)
    act(() => void vi.advanceTimersByTime(1000))
    await act(async () => {
      host.reject(polls()[1], 'media sessions did not respond')
      await settle()
    })
    expect(result.current.error).toBe('media sessions did not respond')
    expect(ids(result)).toEqual(['a'])
    expect(result.current.fetchedAt).toBe(1_000_000)

    act(() => void vi.advanceTimersByTime(1000))
    await answer(2, ['a'])
    expect(result.current.error).toBeNull()
    expect(result.current.fetchedAt).toBe(vi.getMockedSystemTime()!.valueOf())
  })

  it('shows an answer of the wrong shape as an error and keeps the list', async () => {
    const { result } = renderHook(() => useNowPlaying(true, 1000))
    await answer(0, ['a'])
    act(() => void vi.advanceTimersByTime(1000))
    await act(async () => {
      host.resolve(polls()[1], { not: 'a list' })
      await settle()
    })
    expect(result.current.error).toBe('unexpected answer to get_now_playing')
    expect(ids(result)).toEqual(['a'])
  })
})

describe('useAudioApps', () => {
  it('polls get_audio_apps and orders by id', async () => {
    host.respond('get_audio_apps', () => 'defer')
    const { result } = renderHook(() => useAudioApps(true, 2000))
    const calls = () => host.calls('get_audio_apps')
    await act(async () => {
      host.resolve(calls()[0], [app({ id: 'x' }), app({ id: 'system' })])
      await settle()
    })
    act(() => void vi.advanceTimersByTime(2000))
    await act(async () => {
      host.resolve(calls()[1], [app({ id: 'y' }), app({ id: 'system' }), app({ id: 'x' })])
      await settle()
    })
    expect(result.current.apps.map((a) => a.id)).toEqual(['x', 'system', 'y'])
    expect(result.current.error).toBeNull()
  })
})
