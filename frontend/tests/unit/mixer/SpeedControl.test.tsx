import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SpeedControl } from '../../../src/mixer/SpeedControl'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

function renderSpeed(rate = 1) {
  const onChange = vi.fn()
  const view = render(<SpeedControl rate={rate} onChange={onChange} />)
  const button = () => screen.getByRole('button', { name: /^Speed/ })
  const wrapper = view.container.firstElementChild!
  const open = () => button().getAttribute('aria-expanded') === 'true' && screen.queryByRole('slider') !== null
  const enter = (pointerType: string) => fireEvent.pointerEnter(wrapper, { pointerType })
  const leave = (pointerType: string) => fireEvent.pointerLeave(wrapper, { pointerType })
  const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms))
  return { onChange, button, open, enter, leave, wait, view }
}

describe('SpeedControl popover', () => {
  it('opens when a mouse enters and closes 250 ms after it leaves, unless it comes back', () => {
    const { open, enter, leave, wait } = renderSpeed()
    enter('mouse')
    expect(open()).toBe(true)
    leave('mouse')
    wait(249)
    expect(open()).toBe(true)
    enter('mouse')
    wait(1000)
    expect(open()).toBe(true)
    leave('mouse')
    wait(250)
    expect(open()).toBe(false)
  })

  it('toggles on a click, closing at once', () => {
    const { open, enter, button } = renderSpeed()
    enter('mouse')
    fireEvent.click(button())
    expect(open()).toBe(false)
    fireEvent.click(button())
    expect(open()).toBe(true)
  })

  it.each(['touch', 'pen'])('opens on a %s tap and stays open', (pointerType) => {
    const { open, enter, leave, wait, button } = renderSpeed()
    // What a tap reports: entering, the click, leaving.
    enter(pointerType)
    fireEvent.click(button())
    leave(pointerType)
    wait(1000)
    expect(open()).toBe(true)
    enter(pointerType)
    fireEvent.click(button())
    leave(pointerType)
    expect(open()).toBe(false)
  })

  it('clears its close timer when it goes away', () => {
    const { enter, leave, view } = renderSpeed()
    enter('mouse')
    leave('mouse')
    view.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('shows the rate on the button, the slider and the chosen preset', () => {
    const { button, enter, onChange } = renderSpeed(1.25)
    expect(button().textContent).toBe('1.25×')
    expect(button().className).toContain('text-action')
    enter('mouse')
    const slider = screen.getByRole<HTMLInputElement>('slider', { name: 'Playback speed' })
    expect([slider.min, slider.max, slider.step, slider.value]).toEqual(['0.5', '3', '0.05', '1.25'])
    expect(slider.style.getPropertyValue('--fill')).toBe('30%')
    expect(screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent)).toEqual(['1.25×'])
    expect(screen.getAllByRole('button', { pressed: false }).map((b) => b.textContent)).toEqual([
      '0.75×',
      '1×',
      '1.5×',
      '2×',
    ])

    fireEvent.click(screen.getByRole('button', { name: '2×' }))
    fireEvent.change(slider, { target: { value: '1.75' } })
    expect(onChange.mock.calls).toEqual([[2], [1.75, 250]])
  })

  it('shows rate 1 in the secondary colour', () => {
    const { button } = renderSpeed(1)
    expect(button().className).toContain('text-ink-muted')
    expect(button().getAttribute('aria-label')).toBe('Speed 1×')
    expect(button().getAttribute('title')).toBe('Speed (Ctrl/Cmd + scroll over the card changes it too)')
    expect(button().getAttribute('aria-haspopup')).toBe('true')
  })
})
