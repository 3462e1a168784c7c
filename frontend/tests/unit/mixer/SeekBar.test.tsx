import { act, fireEvent, render, screen } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { onSliderGrid, SeekBar } from '../../../src/mixer/SeekBar'

function renderBar(enabled = true, position = 83_000) {
  const onSeek = vi.fn()
  render(<SeekBar position={position} duration={241_000} enabled={enabled} onSeek={onSeek} />)
  const slider = screen.getByRole<HTMLInputElement>('slider', { name: 'Position' })
  const shown = () => document.querySelector('span')!.textContent
  return { onSeek, slider, shown }
}

describe('SeekBar', () => {
  it('shows position, duration and the filled share', () => {
    const { slider, shown } = renderBar()
    expect(shown()).toBe('1:23')
    expect(screen.getByText('4:01')).toBeTruthy()
    expect(slider.style.getPropertyValue('--fill')).toBe(`${(100 * 83_000) / 241_000}%`)
    expect([slider.min, slider.max, slider.step]).toEqual(['0', '241000', '1000'])
  })

  it.each([
    ['pointer up', (s: HTMLElement) => fireEvent.pointerUp(s)],
    ['key up', (s: HTMLElement) => fireEvent.keyUp(s, { key: 'ArrowRight' })],
    // Let go outside the slider: only the native change event reaches it.
    [
      'the native change event',
      (s: HTMLElement) => act(() => void s.dispatchEvent(new Event('change', { bubbles: true }))),
    ],
  ])('seeks once to the dragged position on %s', (_, release) => {
    const { slider, shown, onSeek } = renderBar()
    fireEvent.input(slider, { target: { value: '120000' } })
    expect(shown()).toBe('2:00')
    expect(onSeek).not.toHaveBeenCalled()
    release(slider)
    // Both ways of reporting the release come for one release inside the box.
    fireEvent.pointerUp(slider)
    act(() => void slider.dispatchEvent(new Event('change', { bubbles: true })))
    expect(onSeek).toHaveBeenCalledExactlyOnceWith(120_000)
    expect(shown()).toBe('1:23')
  })

  it('takes no pointer capture on a press, which keeps the thumb from following in WebKitGTK', () => {
    const { slider, onSeek } = renderBar()
    const capture = vi.fn()
    slider.setPointerCapture = capture
    fireEvent.pointerDown(slider, { pointerId: 7 })
    fireEvent.input(slider, { target: { value: '180000' } })
    fireEvent.pointerUp(slider, { pointerId: 7 })
    expect(capture).not.toHaveBeenCalled()
    expect(onSeek).toHaveBeenCalledExactlyOnceWith(180_000)
  })

  // A browser moves a range input at key-down with an input and a native change event, and
  // again at each repeat of a held key.
  const keyStep = (slider: HTMLElement, value: number, repeat = false) => {
    fireEvent.keyDown(slider, { key: 'ArrowRight', repeat })
    fireEvent.input(slider, { target: { value: String(value) } })
    act(() => void slider.dispatchEvent(new Event('change', { bubbles: true })))
  }

  it.each<[string, (s: HTMLElement) => void, number | null, string]>([
    ['a key press seeks once at its release', () => {}, 84_000, '1:23'],
    [
      'a held key seeks once, at its release, to where its repeats took it',
      (s) => {
        keyStep(s, 85_000, true)
        keyStep(s, 86_000, true)
      },
      86_000,
      '1:23',
    ],
    ['losing focus before the release clears the move without a seek', (s) => fireEvent.blur(s), null, '1:23'],
  ])('keys: %s', (_, beforeRelease, seeked, shownAfter) => {
    const { slider, shown, onSeek } = renderBar()
    keyStep(slider, 84_000)
    expect(shown()).toBe('1:24')
    beforeRelease(slider)
    expect(onSeek).not.toHaveBeenCalled()
    fireEvent.keyUp(slider, { key: 'ArrowRight' })
    if (seeked === null) expect(onSeek).not.toHaveBeenCalled()
    else expect(onSeek).toHaveBeenCalledExactlyOnceWith(seeked)
    expect(shown()).toBe(shownAfter)
  })

  it('does not seek on a release without a drag, nor after losing focus', () => {
    const { slider, shown, onSeek } = renderBar()
    fireEvent.pointerUp(slider)
    fireEvent.input(slider, { target: { value: '200000' } })
    fireEvent.blur(slider)
    expect(shown()).toBe('1:23')
    fireEvent.pointerUp(slider)
    expect(onSeek).not.toHaveBeenCalled()
  })

  it('takes no drag from a change event that trails a release, so a key released later seeks nothing', () => {
    const { slider, shown, onSeek } = renderBar()
    // The element holding another value than React gave it, as after a release in Chromium.
    fireEvent.change(slider, { target: { value: '80000' } })
    fireEvent.keyUp(slider, { key: 'Escape' })
    expect(onSeek).not.toHaveBeenCalled()
    expect(shown()).toBe('1:23')
  })

  it('gives the slider a value on its grid, so the element holds what React gave it', () => {
    const { slider, shown } = renderBar(true, 83_437)
    expect(slider.getAttribute('value')).toBe('83000')
    expect(slider.value).toBe('83000')
    expect(shown()).toBe('1:23')
  })

  it.each([
    ['on the grid', 83_000, 241_000, 83_000],
    ['the nearest step', 83_499, 241_000, 83_000],
    ['a tie goes up', 83_500, 241_000, 84_000],
    ['never past the last step within the duration', 240_800, 240_900, 240_000],
    ['never below zero', -300, 241_000, 0],
    ['a zero duration', 400, 0, 0],
  ])('onSliderGrid: %s', (_, value, duration, expected) => {
    expect(onSliderGrid(value, duration)).toBe(expected)
  })

  it('is disabled when the session cannot seek, with no fill for a zero duration', () => {
    const onSeek = vi.fn()
    render(<SeekBar position={0} duration={0} enabled={false} onSeek={onSeek} />)
    const slider = screen.getByRole<HTMLInputElement>('slider')
    expect(slider.disabled).toBe(true)
    expect(slider.style.getPropertyValue('--fill')).toBe('0%')
  })
})
