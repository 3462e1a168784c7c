import { act, cleanup, render } from '@testing-library/react'
import { Profiler } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MixerView } from '../../../src/mixer/MixerView'
import { VOLUME_OPEN_KEY } from '../../../src/shared/hooks/useVolumeOpen'
import { session, sessions } from '../../e2e/host/fixtures'
import { installHost, settle, type FakeHost } from '../fakeHost'

let host: FakeHost
let visibility: DocumentVisibilityState
beforeEach(() => {
  host = installHost('mixer')
  host.respond('get_status', () => ({
    ok: { platform: 'windows', hookError: null, needsAccessibility: false, appVolume: true, devBuild: false },
  }))
  host.respond('get_now_playing', () => ({ ok: sessions }))
  host.respond('get_audio_apps', () => ({ ok: [] }))
  host.respond('get_media_art', () => ({ ok: null }))
  host.respond('fit_mixer', () => ({ ok: null }))
  visibility = 'visible'
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
})
afterEach(async () => {
  // Unmounted while the host is still there, so that stopping to listen reaches it.
  cleanup()
  await settle()
  vi.useRealTimers()
})

const setVisibility = (state: DocumentVisibilityState) => {
  visibility = state
  document.dispatchEvent(new Event('visibilitychange'))
}
const step = async (fn: () => void = () => {}) => {
  await act(async () => {
    fn()
    await settle()
  })
}

function renderMixer() {
  const commits = { count: 0 }
  render(
    <Profiler id="mixer" onRender={() => void commits.count++}>
      <MixerView />
    </Profiler>,
  )
  return commits
}
// Rendered, its first calls answered and its listeners registered.
async function mountMixer() {
  const commits = renderMixer()
  for (let i = 0; i < 4; i++) await step()
  return commits
}

describe('a hidden mixer', () => {
  // However the window hides (it lost the focus, a tray click, Escape), its page turns hidden.
  it.each([
    ['sessions playing', sessions, false],
    ['sessions playing, the Volume section open', sessions, true],
    ['the Volume section open, nothing playing', [], true],
  ])('keeps no timer, polls nothing and renders nothing: %s', async (_, list, volumeOpen) => {
    if (volumeOpen) window.localStorage.setItem(VOLUME_OPEN_KEY, '1')
    host.respond('get_now_playing', () => ({ ok: list }))
    vi.useFakeTimers()
    const commits = await mountMixer()
    await step(() => host.emit('mixer-shown'))
    // Shown, the lists are polled and a playing card moves its position.
    await step(() => vi.advanceTimersByTime(2000))
    expect(vi.getTimerCount()).toBeGreaterThan(0)

    await step(() => setVisibility('hidden'))
    const calls = host.requests.length
    const rendered = commits.count
    expect(vi.getTimerCount()).toBe(0)
    await step(() => vi.advanceTimersByTime(60_000))
    expect(host.requests.length).toBe(calls)
    expect(commits.count).toBe(rendered)
  })

  it('polls again when it shows again', async () => {
    vi.useFakeTimers()
    await mountMixer()
    await step(() => host.emit('mixer-shown'))
    await step(() => setVisibility('hidden'))
    const polls = host.calls('get_now_playing').length
    await step(() => setVisibility('visible'))
    expect(host.calls('get_now_playing').length).toBeGreaterThan(polls)
    await step(() => vi.advanceTimersByTime(1000))
    expect(vi.getTimerCount()).toBeGreaterThan(0)
  })
})

describe('before the first show', () => {
  // jsdom lays nothing out: the root's height here is a header and one row per card.
  const fakeHeight = (el: Element) => 60 + 150 * el.querySelectorAll('li').length

  it.each([
    ['two sessions, volume closed', sessions, false],
    ['one session, volume open', [session()], true],
    ['nothing playing', [], false],
  ])('the page fetches the lists and reports the height of what it shows: %s', async (_, list, volumeOpen) => {
    if (volumeOpen) window.localStorage.setItem(VOLUME_OPEN_KEY, '1')
    host.respond('get_now_playing', () => ({ ok: list }))
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      return new DOMRect(0, 0, 340, this.tagName === 'MAIN' ? fakeHeight(this) : 0)
    })
    await mountMixer()
    expect(document.querySelectorAll('li').length).toBe(list.length)
    expect(host.calls('get_audio_apps').length).toBeGreaterThan(0)
    const fits = host.calls('fit_mixer').map((r) => r.args.height)
    expect(fits.at(-1)).toBe(60 + 150 * list.length)
  })
})
