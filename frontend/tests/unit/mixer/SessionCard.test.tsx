import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SessionCard } from '../../../src/mixer/SessionCard'
import { isCardClick } from '../../../src/mixer/clickRouting'
import type { NowPlayingSession } from '../../../src/shared/types'
import { session } from '../../e2e/host/fixtures'
import { installHost, settle, type FakeHost } from '../fakeHost'

let host: FakeHost
beforeEach(() => {
  host = installHost('mixer')
  host.respond('tunedock', () => 'defer')
  host.respond('dismiss_media', () => 'defer')
  host.respond('get_media_art', () => ({ ok: null }))
})
afterEach(() => {
  vi.useRealTimers()
})

function renderCard(over: Partial<NowPlayingSession> = {}) {
  const onChanged = vi.fn()
  const s = session(over)
  const view = render(
    <ul>
      <SessionCard session={s} fetchedAt={Date.now()} onChanged={onChanged} />
    </ul>,
  )
  const card = view.container.querySelector('li')!
  return { onChanged, card, view }
}

const controls = () => host.calls('tunedock').map((r) => r.args.control)
const answer = async (fn: () => void) => {
  await act(async () => {
    fn()
    await settle()
  })
}
const button = (name: string | RegExp) => screen.getByRole('button', { name })

describe('click routing', () => {
  it.each([
    ['the title', () => screen.getByText('Harbour Lights'), [{ type: 'select' }]],
    ['the second line', () => screen.getByText('The Tidewater Band · Cadence'), [{ type: 'select' }]],
    ['the card itself', () => document.querySelector('li')!, [{ type: 'select' }]],
    ['the position text', () => screen.getByText('1:23'), [{ type: 'select' }]],
    ['the art tile', () => button('Show Cadence'), [{ type: 'focus' }]],
    ['the art tile image', () => button('Show Cadence').querySelector('span')!, [{ type: 'focus' }]],
    ['a transport icon', () => button('Next track').querySelector('svg')!, [{ type: 'next' }]],
    ['the seek slider', () => screen.getByRole('slider', { name: 'Position' }), []],
    ['the speed button', () => button(/^Speed/), []],
    ['the dismiss button', () => button('Hide until it plays again'), []],
  ])('a click on %s', (_, target, expected) => {
    renderCard({ canSetRate: true })
    fireEvent.click(target())
    expect(controls()).toEqual(expected)
  })

  it('leaves clicks inside the speed popover to it', () => {
    renderCard({ canSetRate: true })
    fireEvent.click(button(/^Speed/))
    const popover = document.querySelector('[data-speed-popover]')!
    fireEvent.click(popover)
    fireEvent.click(screen.getByText('1×', { selector: '[data-speed-popover] span' }))
    expect(controls()).toEqual([])
    fireEvent.click(screen.getByRole('button', { name: '1.5×' }))
    expect(controls()).toEqual([{ type: 'setRate', rate: 1.5 }])
  })

  it('takes only the card own elements into account', () => {
    const outer = document.createElement('button')
    const card = document.createElement('li')
    const text = document.createElement('span')
    card.append(text)
    outer.append(card)
    expect(isCardClick(text, card)).toBe(true)
    expect(isCardClick(outer, card)).toBe(false)
    expect(isCardClick(null, card)).toBe(false)
  })
})

describe('sending a control', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })

  it.each([
    ['success', (r: Parameters<FakeHost['resolve']>[0]) => host.resolve(r, null)],
    ['failure', (r: Parameters<FakeHost['resolve']>[0]) => host.reject(r, "Cadence.exe can't seek")],
  ])('refreshes at once and 400 ms later after a %s', async (_, settleCall) => {
    const { onChanged } = renderCard()
    fireEvent.click(button('Forward 30 seconds'))
    expect(host.calls('tunedock')[0].args).toEqual({ appId: 'Cadence.exe', control: { type: 'forward' } })
    act(() => void vi.advanceTimersByTime(1000))
    expect(onChanged).not.toHaveBeenCalled()

    await answer(() => settleCall(host.calls('tunedock')[0]))
    expect(onChanged).toHaveBeenCalledTimes(1)
    act(() => void vi.advanceTimersByTime(399))
    expect(onChanged).toHaveBeenCalledTimes(1)
    act(() => void vi.advanceTimersByTime(1))
    expect(onChanged).toHaveBeenCalledTimes(2)
    act(() => void vi.advanceTimersByTime(5000))
    expect(onChanged).toHaveBeenCalledTimes(2)
  })

  // The list drops a card whose session ended, often right after one of its controls.
  it.each([
    ['after the answer, before the later refresh', true],
    ['before the answer', false],
  ])('a card removed %s leaves no timer and refreshes only at the answer', async (_, answeredFirst) => {
    const { onChanged, view } = renderCard()
    fireEvent.click(button('Next track'))
    const reply = () => host.resolve(host.calls('tunedock')[0], null)
    if (answeredFirst) await answer(reply)
    view.unmount()
    if (!answeredFirst) await answer(reply)
    expect(onChanged).toHaveBeenCalledTimes(1)
    expect(vi.getTimerCount()).toBe(0)
    act(() => void vi.advanceTimersByTime(5000))
    expect(onChanged).toHaveBeenCalledTimes(1)
  })

  it('shows a failure on the card until its next successful control', async () => {
    renderCard()
    fireEvent.click(button('Forward 30 seconds'))
    await answer(() => host.reject(host.calls('tunedock')[0], "Cadence.exe can't seek"))
    expect(screen.getByText("Cadence.exe can't seek")).toBeTruthy()

    fireEvent.click(button('Pause'))
    await answer(() => host.reject(host.calls('tunedock')[1], "the tab didn't answer"))
    expect(screen.queryByText("Cadence.exe can't seek")).toBeNull()
    expect(screen.getByText("the tab didn't answer")).toBeTruthy()

    fireEvent.click(button('Pause'))
    await answer(() => host.resolve(host.calls('tunedock')[2], null))
    expect(screen.queryByText("the tab didn't answer")).toBeNull()
  })

  it('dismisses: a failure shows on the card, a success keeps it; one refresh either way', async () => {
    const { onChanged } = renderCard()
    fireEvent.click(button('Hide until it plays again'))
    expect(host.calls('dismiss_media')[0].args).toEqual({ appId: 'Cadence.exe' })
    await answer(() => host.reject(host.calls('dismiss_media')[0], 'engine stopped'))
    expect(screen.getByText('engine stopped')).toBeTruthy()
    expect(onChanged).toHaveBeenCalledTimes(1)

    fireEvent.click(button('Hide until it plays again'))
    await answer(() => host.resolve(host.calls('dismiss_media')[1], null))
    expect(screen.getByText('engine stopped')).toBeTruthy()
    act(() => void vi.advanceTimersByTime(1000))
    expect(onChanged).toHaveBeenCalledTimes(2)
    expect(controls()).toEqual([])
  })
})

describe('speed', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  const speed = () => button(/^Speed/).getAttribute('aria-label')
  const wheel = (card: Element, deltaY: number, mods = { ctrlKey: true }) => fireEvent.wheel(card, { deltaY, ...mods })

  it('shows a wheel step at once, sends it 250 ms after the last one and keeps it 1500 ms after success', async () => {
    const { card } = renderCard({ canSetRate: true, rate: 1 })
    wheel(card, 120)
    expect(speed()).toBe('Speed 0.95×')
    act(() => void vi.advanceTimersByTime(200))
    wheel(card, 120, { metaKey: true } as never)
    expect(speed()).toBe('Speed 0.9×')
    act(() => void vi.advanceTimersByTime(249))
    expect(controls()).toEqual([])
    act(() => void vi.advanceTimersByTime(1))
    expect(controls()).toEqual([{ type: 'setRate', rate: 0.9 }])

    await answer(() => host.resolve(host.calls('tunedock')[0], null))
    act(() => void vi.advanceTimersByTime(1499))
    expect(speed()).toBe('Speed 0.9×')
    act(() => void vi.advanceTimersByTime(1))
    expect(speed()).toBe('Speed 1×')
  })

  it('shows the polled rate again at once when the change fails', async () => {
    renderCard({ canSetRate: true, rate: 1.25 })
    fireEvent.click(button(/^Speed/))
    fireEvent.click(button('2×'))
    expect(controls()).toEqual([{ type: 'setRate', rate: 2 }])
    expect(speed()).toBe('Speed 2×')
    await answer(() => host.reject(host.calls('tunedock')[0], 'not a playback speed'))
    expect(speed()).toBe('Speed 1.25×')
    expect(screen.getByText('not a playback speed')).toBeTruthy()
  })

  it('a newer change cancels the pending release, and a late answer of an older one releases nothing', async () => {
    renderCard({ canSetRate: true, rate: 1 })
    fireEvent.click(button(/^Speed/))
    fireEvent.click(button('1.5×'))
    await answer(() => host.resolve(host.calls('tunedock')[0], null))
    act(() => void vi.advanceTimersByTime(1000))
    fireEvent.click(button('2×'))
    fireEvent.click(button('0.75×'))
    await answer(() => host.reject(host.calls('tunedock')[1], "the tab didn't answer"))
    act(() => void vi.advanceTimersByTime(2000))
    expect(speed()).toBe('Speed 0.75×')
  })

  it('leaves the wheel alone without Ctrl or Cmd, and says so when the session cannot change speed', () => {
    const { card } = renderCard({ canSetRate: false })
    expect(wheel(card, 120, {} as never)).toBe(true)
    expect(screen.queryByText("Cadence can't change speed")).toBeNull()
    expect(wheel(card, 120)).toBe(false) // prevented
    expect(screen.getByText("Cadence can't change speed")).toBeTruthy()
    act(() => void vi.advanceTimersByTime(1000))
    expect(controls()).toEqual([])
  })
})

describe('what a card shows', () => {
  it.each([
    ['playing', true, 'Pause', ['bg-action'], 'svg rect'],
    ['paused', false, 'Play', ['bg-tile'], 'svg path'],
  ])('%s: the play button is labelled %s', (_, playing, label, classes, icon) => {
    renderCard({ playing })
    const play = button(label)
    expect(play.getAttribute('title')).toBe(label)
    for (const c of classes) expect(play.className.split(' ')).toContain(c)
    expect(play.querySelector(icon)).toBeTruthy()
    expect(document.querySelector('.playing-bars') !== null).toBe(playing)
  })

  it.each([
    [{}, [false, false, false, false, false]],
    [{ canSeek: false }, [false, true, false, true, false]],
    [{ canPrev: false, canNext: false, canPlayPause: false }, [true, false, true, false, true]],
  ])('disables the transport buttons of %j', (over, disabled) => {
    renderCard(over)
    const row = ['Previous track', 'Back 15 seconds', 'Pause', 'Forward 30 seconds', 'Next track']
    expect(row.map((name) => (button(name) as HTMLButtonElement).disabled)).toEqual(disabled)
  })

  it('disables the seek bar when the session cannot seek, and shows none without a position or duration', () => {
    const { view } = renderCard({ canSeek: false })
    expect((screen.getByRole('slider', { name: 'Position' }) as HTMLInputElement).disabled).toBe(true)
    view.unmount()
    renderCard({ durationMs: null })
    expect(screen.queryByRole('slider', { name: 'Position' })).toBeNull()
  })

  it.each([
    [{ title: '', artist: 'Band' }, 'Untitled', 'Band · Cadence'],
    [{ title: 'Song', artist: '' }, 'Song', 'Cadence'],
  ])('titles of %j', (over, title, second) => {
    renderCard(over)
    expect(screen.getByText(title)).toBeTruthy()
    expect(screen.getByText(second)).toBeTruthy()
  })

  it.each([
    [true, 'The media keys act on this', true],
    [false, 'Click to make the media keys act on this', false],
  ])('keyTarget %s: tooltip and look', (keyTarget, tooltip, target) => {
    const { card } = renderCard({ keyTarget })
    expect(card.getAttribute('title')).toBe(tooltip)
    expect(card.classList.contains('glass-card-target')).toBe(target)
  })

  it.each([
    [120, 99, '6.5', '8.5'],
    [99, 100, '8.5', '6.5'],
  ])('back %s and forward %s seconds', (backSeconds, forwardSeconds, backSize, forwardSize) => {
    renderCard({ backSeconds, forwardSeconds })
    expect(button(`Back ${backSeconds} seconds`).querySelector('text')!.getAttribute('font-size')).toBe(backSize)
    expect(button(`Forward ${forwardSeconds} seconds`).querySelector('text')!.getAttribute('font-size')).toBe(
      forwardSize,
    )
  })
})
