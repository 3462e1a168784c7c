import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AudioAppIcon } from '../../../../src/shared/components/AudioAppIcon'
import { AudioAppList } from '../../../../src/shared/components/AudioAppList'
import { AudioAppRow } from '../../../../src/shared/components/AudioAppRow'
import type { AudioApp } from '../../../../src/shared/types'
import { app, HOSTILE_TEXT } from '../../../e2e/host/fixtures'
import { installHost, settle, type FakeHost } from '../../fakeHost'

let host: FakeHost
beforeEach(() => {
  host = installHost('mixer')
  host.respond('set_app_volume', () => 'defer')
  host.respond('set_app_mute', () => 'defer')
})
afterEach(() => {
  vi.useRealTimers()
})

function renderRow(a: AudioApp) {
  const onChanged = vi.fn()
  const onError = vi.fn()
  const view = render(<AudioAppRow app={a} onChanged={onChanged} onError={onError} />)
  const slider = () => screen.getByRole<HTMLInputElement>('slider')
  return { view, onChanged, onError, slider }
}

const answer = async (fn: () => void) => {
  await act(async () => {
    fn()
    await settle()
  })
}

describe('AudioAppRow', () => {
  it('shows name, percentage, playing dot, slider and mute button', () => {
    const { slider } = renderRow(app({ volume: 0.805, peak: 0.3 }))
    expect(screen.getByText('Cadence').getAttribute('title')).toBe('C:\\Program Files\\Cadence\\Cadence.exe')
    expect(screen.getByText('81%')).toBeTruthy()
    expect(screen.getByTitle('Playing')).toBeTruthy()
    expect(slider().value).toBe('81')
    expect(slider().getAttribute('aria-label')).toBe('Cadence volume')
    expect(slider().style.getPropertyValue('--fill')).toBe('81%')
    const mute = screen.getByRole('button', { name: 'Mute Cadence' })
    expect(mute.getAttribute('title')).toBe('Mute')
  })

  it.each([
    ['muted', { muted: true, peak: 0.5 }, false, 'muted'],
    ['silent', { peak: 0.001 }, false, '80%'],
    ['playing', { peak: 0.0011 }, true, '80%'],
  ])('%s: playing dot %s', (_, over, dot, right) => {
    renderRow(app(over))
    expect(screen.queryByTitle('Playing') !== null).toBe(dot)
    expect(screen.getByText(right)).toBeTruthy()
  })

  it('gives the system entry no tooltip on its name and a plain speaker icon', () => {
    renderRow(app({ id: 'system', name: 'System sounds', exe: 'ignored', icon: null, muted: true }))
    expect(screen.getByText('System sounds').hasAttribute('title')).toBe(false)
    expect(screen.getByRole('button', { name: 'Unmute System sounds' }).getAttribute('title')).toBe('Unmute')
  })

  it('sends the dragged volume through one call at a time and shows it until it is stale', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(10_000)
    const { slider, view } = renderRow(app({ volume: 0.8 }))
    fireEvent.change(slider(), { target: { value: '30' } })
    fireEvent.change(slider(), { target: { value: '31' } })
    fireEvent.change(slider(), { target: { value: '35' } })
    expect(host.calls('set_app_volume').map((r) => r.args)).toEqual([{ id: 'cadence.exe', volume: 0.3 }])
    expect(slider().value).toBe('35')
    expect(host.calls('set_app_mute')).toHaveLength(0)

    await answer(() => host.resolve(host.calls('set_app_volume')[0], null))
    expect(host.calls('set_app_volume').map((r) => r.args.volume)).toEqual([0.3, 0.35])

    // A poll that still reports the old volume does not move the slider back at once...
    view.rerender(<AudioAppRow app={app({ volume: 0.8 })} onChanged={() => {}} />)
    expect(slider().value).toBe('35')
    // ...but the polled value wins once the dragged one is 1500 ms old.
    vi.setSystemTime(11_500)
    view.rerender(<AudioAppRow app={app({ volume: 0.8 })} onChanged={() => {}} />)
    expect(slider().value).toBe('80')
  })

  it('unmutes a muted application that is dragged and refreshes on success', async () => {
    const { slider, onChanged } = renderRow(app({ muted: true }))
    expect(slider().className).toContain('opacity-40')
    fireEvent.change(slider(), { target: { value: '50' } })
    expect(host.calls('set_app_mute').map((r) => r.args)).toEqual([{ id: 'cadence.exe', muted: false }])
    await answer(() => host.resolve(host.calls('set_app_mute')[0], null))
    expect(onChanged).toHaveBeenCalledOnce()
  })

  it.each([
    [false, 'Mute Cadence', true],
    [true, 'Unmute Cadence', false],
  ])('mute button when muted is %s sends the opposite', async (muted, name, sent) => {
    const { onChanged } = renderRow(app({ muted }))
    fireEvent.click(screen.getByRole('button', { name }))
    expect(host.calls('set_app_mute').map((r) => r.args)).toEqual([{ id: 'cadence.exe', muted: sent }])
    await answer(() => host.resolve(host.calls('set_app_mute')[0], null))
    expect(onChanged).toHaveBeenCalledOnce()
  })

  it.each([
    ['set_app_volume', (s: HTMLInputElement) => fireEvent.change(s, { target: { value: '20' } })],
    ['set_app_mute', () => fireEvent.click(screen.getByRole('button', { name: 'Mute Cadence' }))],
  ])('a failed %s drops the dragged value, hands on its text and refreshes', async (cmd, act_) => {
    const { slider, onChanged, onError } = renderRow(app({ volume: 0.8 }))
    if (cmd === 'set_app_mute') fireEvent.change(slider(), { target: { value: '60' } })
    act_(slider())
    const call = host.calls(cmd)[0]
    await answer(() => host.reject(call, "cadence.exe isn't playing audio anymore"))
    expect(onError).toHaveBeenCalledExactlyOnceWith("cadence.exe isn't playing audio anymore")
    expect(onChanged).toHaveBeenCalledOnce()
    expect(slider().value).toBe('80')
  })

  it('works without onError', async () => {
    render(<AudioAppRow app={app()} onChanged={() => {}} />)
    fireEvent.click(screen.getByRole('button', { name: 'Mute Cadence' }))
    await answer(() => host.reject(host.calls('set_app_mute')[0], 'boom'))
    expect(screen.getByText('80%')).toBeTruthy()
  })
})

describe('AudioAppList', () => {
  it('says so when no app uses audio', () => {
    render(<AudioAppList apps={[]} onChanged={() => {}} />)
    expect(screen.getByText('No app is using audio right now.')).toBeTruthy()
  })

  it('shows one row per app in the list order', () => {
    render(<AudioAppList apps={[app({ id: 'b', name: 'Bee' }), app({ id: 'a', name: 'Ant' })]} onChanged={() => {}} />)
    expect(screen.getAllByRole('slider').map((s) => s.getAttribute('aria-label'))).toEqual(['Bee volume', 'Ant volume'])
  })

  it('shows names from other applications as text only', () => {
    render(<AudioAppList apps={[app({ name: HOSTILE_TEXT, exe: HOSTILE_TEXT, icon: null })]} onChanged={() => {}} />)
    expect(document.querySelector('img')).toBeNull()
    expect(screen.getByText(HOSTILE_TEXT).getAttribute('title')).toBe(HOSTILE_TEXT)
  })
})

describe('AudioAppIcon', () => {
  it.each([
    ['an icon', { icon: 'data:image/png;base64,AA' }, 'img', ''],
    ['an unsafe icon', { icon: 'javascript:alert(1)' }, 'tile', 'C'],
    ['no icon', { icon: null }, 'tile', 'C'],
    ['no icon, lower-case name', { icon: null, name: 'édith' }, 'tile', 'É'],
    ['no icon, emoji name', { icon: null, name: '🎵 Tunes' }, 'tile', '🎵'],
    ['the system entry', { id: 'system', icon: null }, 'svg', ''],
  ])('%s', (_, over, kind, letter) => {
    const { container } = render(<AudioAppIcon app={app(over)} />)
    const img = container.querySelector('img')
    if (kind === 'img') {
      expect(img!.getAttribute('src')).toBe('data:image/png;base64,AA')
      expect(img!.getAttribute('referrerpolicy')).toBe('no-referrer')
      expect(img!.getAttribute('draggable')).toBe('false')
    } else {
      expect(img).toBeNull()
    }
    expect(container.querySelector('svg') !== null).toBe(kind === 'svg')
    expect(container.textContent).toBe(letter)
  })
})
