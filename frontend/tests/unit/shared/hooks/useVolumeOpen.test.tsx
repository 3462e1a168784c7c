import { act, renderHook } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { useVolumeOpen, VOLUME_OPEN_KEY } from '../../../../src/shared/hooks/useVolumeOpen'

describe('useVolumeOpen', () => {
  it.each([
    ['1', true],
    ['0', false],
    ['true', false],
    [' 1', false],
    [null, false],
  ])('stored %s starts open: %s', (stored, open) => {
    if (stored !== null) localStorage.setItem(VOLUME_OPEN_KEY, stored)
    const { result } = renderHook(() => useVolumeOpen())
    expect(result.current[0]).toBe(open)
  })

  it('writes "1" when it opens and "0" when it closes', () => {
    localStorage.setItem(VOLUME_OPEN_KEY, 'yes')
    const { result } = renderHook(() => useVolumeOpen())
    act(() => result.current[1]())
    expect(result.current[0]).toBe(true)
    expect(localStorage.getItem(VOLUME_OPEN_KEY)).toBe('1')
    act(() => result.current[1]())
    expect(result.current[0]).toBe(false)
    expect(localStorage.getItem(VOLUME_OPEN_KEY)).toBe('0')
  })

  it('counts storage that throws as closed and still flips', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    const { result } = renderHook(() => useVolumeOpen())
    expect(result.current[0]).toBe(false)
    act(() => result.current[1]())
    expect(setItem).toHaveBeenCalledWith(VOLUME_OPEN_KEY, '1')
    expect(result.current[0]).toBe(true)
  })
})
