import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SettingsView } from '../../../src/settings/SettingsView'
import type { AppStatus, MediaTarget, Settings } from '../../../src/shared/types'
import { settings as baseSettings, status as baseStatus, targets } from '../../e2e/host/fixtures'
import { installHost, settle, type FakeHost, type Request } from '../fakeHost'

let host: FakeHost
let visibility: DocumentVisibilityState

beforeEach(() => {
  // jsdom lays nothing out and has no scrolling of its own.
  Element.prototype.scrollIntoView = vi.fn()
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2025, 4, 6, 14, 5, 9))
  visibility = 'visible'
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
  host = installHost('main')
})
afterEach(async () => {
  // Unmounting stops the listeners with calls of their own; they must reach this host.
  cleanup()
  await settle()
  vi.useRealTimers()
})

interface Back {
  settings?: Settings
  status?: AppStatus
  sessions?: MediaTarget[]
  autostart?: boolean
}

/** A back end answering every call at once from `back`; a test defers or fails what it needs. */
function backEnd(back: Back = {}) {
  const b = { settings: baseSettings, status: baseStatus, sessions: targets, autostart: false, ...back }
  host.respond('get_settings', () => ({ ok: b.settings }))
  host.respond('set_settings', ({ settings }) => ({ ok: settings }))
  host.respond('get_status', () => ({ ok: b.status }))
  host.respond('get_sessions', () => ({ ok: b.sessions }))
  host.respond('autostart_is_enabled', () => ({ ok: b.autostart }))
  host.respond('set_autostart_enabled', () => ({ ok: null }))
  host.respond('get_audio_apps', () => ({ ok: [] }))
}

const flush = () => act(() => settle())
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms))
const saves = () => host.calls('set_settings').map((r) => r.args.settings as Settings)
const fail = (cmd: string, text: string) => host.respond(cmd, () => ({ err: text }))
const deferNext = (cmd: string) => host.respond(cmd, () => 'defer')
const answer = async (r: Request, value: unknown) => {
  host.resolve(r, value)
  await flush()
}
const errorNotices = () => screen.queryAllByRole('alert').map((n) => n.textContent)

async function open(back?: Back) {
  backEnd(back)
  const view = render(<SettingsView />)
  await flush()
  return view
}

describe('start', () => {
  it('loads, asks, subscribes and polls in that order', async () => {
    await open()
    expect(host.requests.map((r) => (r.cmd === 'event_listen' ? `listen ${r.args.event}` : r.cmd))).toEqual([
      'get_settings',
      'get_status',
      'autostart_is_enabled',
      'listen settings-changed',
      'listen status-changed',
      'listen media-action',
      'get_sessions',
      'get_audio_apps',
    ])
  })

  it('polls the sessions every 2 s while the page is visible, without waiting for answers', async () => {
    deferNext('get_sessions')
    const view = render(<SettingsView />)
    const polls = () => host.calls('get_sessions').length
    expect(polls()).toBe(1)
    await advance(1999)
    expect(polls()).toBe(1)
    await advance(1)
    expect(polls()).toBe(2)
    visibility = 'hidden'
    await advance(4000)
    expect(polls()).toBe(2)
    visibility = 'visible'
    await advance(2000)
    expect(polls()).toBe(3)
    view.unmount()
    await advance(6000)
    expect(polls()).toBe(3)
  })

  it('stays on the loading line with the error until a reload succeeds', async () => {
    backEnd()
    fail('get_settings', 'settings are unreadable')
    render(<SettingsView />)
    expect(screen.getByText('Loading…')).toBeTruthy()
    await flush()
    expect(screen.getByText('settings are unreadable')).toBeTruthy()
    expect(screen.queryByRole('heading')).toBeNull()

    backEnd()
    await act(async () => {
      host.emit('settings-changed')
      await settle()
    })
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Velmora Media Controller')
    // Only a save clears the error line.
    expect(errorNotices()).toEqual(['settings are unreadable'])
  })
})

describe('saving', () => {
  it('saves the whole object once, 350 ms after the last of several edits', async () => {
    await open()
    fireEvent.click(screen.getByRole('switch', { name: 'Enabled' }))
    expect(screen.getByRole('switch', { name: 'Enabled' }).getAttribute('aria-checked')).toBe('false')
    await advance(300)
    fireEvent.change(screen.getByLabelText('Volume keys change'), { target: { value: 'playingApp' } })
    await advance(300)
    fireEvent.change(screen.getByLabelText('Back (⏮)'), { target: { value: '20' } })
    await advance(349)
    expect(saves()).toEqual([])
    await advance(1)
    expect(saves()).toEqual([{ ...baseSettings, enabled: false, volumeKeys: 'playingApp', backSeconds: 20 }])
    expect(Object.keys(saves()[0])).toEqual(Object.keys(baseSettings))
    expect(screen.getByText(/The app playing media \(or else the loudest one\) gets the keys/)).toBeTruthy()
  })

  it('keeps its own object, shows a failure once without retrying, and clears it on the next success', async () => {
    await open()
    host.respond('set_settings', () => ({ ok: { ...baseSettings, backSeconds: 1 } }))
    fireEvent.change(screen.getByLabelText('Back (⏮)'), { target: { value: '45' } })
    await advance(350)
    await flush()
    // The clamped answer is not taken in.
    expect(screen.getByLabelText<HTMLInputElement>('Back (⏮)').value).toBe('45')

    fail('set_settings', "couldn't write settings.json: disk full")
    fireEvent.change(screen.getByLabelText('Forward (⏭)'), { target: { value: '40' } })
    await advance(350)
    await flush()
    expect(errorNotices()).toEqual(["couldn't write settings.json: disk full"])
    await advance(10_000)
    expect(saves()).toHaveLength(2)
    expect(screen.getByLabelText<HTMLInputElement>('Forward (⏭)').value).toBe('40')

    host.respond('set_settings', () => ({ ok: null }))
    fireEvent.click(screen.getByRole('switch', { name: 'Enabled' }))
    await advance(350)
    await flush()
    expect(saves()[2]).toEqual({ ...baseSettings, backSeconds: 45, forwardSeconds: 40, enabled: false })
    expect(errorNotices()).toEqual([])
  })

  it('saves an emptied jump length as the value already set', async () => {
    await open()
    fireEvent.change(screen.getByLabelText('Hold counts after'), { target: { value: '' } })
    await advance(350)
    expect(saves()).toEqual([baseSettings])
  })

  it('adds, edits and removes rules', async () => {
    await open({ settings: { ...baseSettings, rules: [] } })
    expect(screen.getByText('No rules: every app jumps on tap.')).toBeTruthy()
    fireEvent.click(screen.getByRole('button', { name: 'Add rule' }))
    fireEvent.click(screen.getByRole('button', { name: 'Add rule' }))
    const [first, second] = screen.getAllByPlaceholderText<HTMLInputElement>('Spotify')
    expect(first.value).toBe('')
    expect(screen.getAllByLabelText<HTMLSelectElement>('Tap').map((s) => s.value)).toEqual(['track', 'track'])

    fireEvent.change(second, { target: { value: '  Pod ' } })
    fireEvent.change(screen.getAllByLabelText('Tap')[1], { target: { value: 'seek' } })
    fireEvent.change(screen.getAllByLabelText('Fwd')[1], { target: { value: '10' } })
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove rule' })[0])
    await advance(350)
    expect(saves()).toEqual([
      { ...baseSettings, rules: [{ app: '  Pod ', mode: 'seek', backSeconds: null, forwardSeconds: 10 }] },
    ])
  })

  it('puts the focus in the new rule\'s text field and scrolls it into view, and only after "Add rule"', async () => {
    await open({ settings: { ...baseSettings, rules: [baseSettings.rules[0], baseSettings.rules[0]] } })
    const add = screen.getByRole('button', { name: 'Add rule' })
    add.focus()
    fireEvent.click(add)
    const fields = screen.getAllByPlaceholderText<HTMLInputElement>('Spotify')
    expect(fields).toHaveLength(3)
    expect(document.activeElement).toBe(fields[2])
    const row = screen.getAllByRole('button', { name: 'Remove rule' })[2].parentElement
    expect(vi.mocked(Element.prototype.scrollIntoView).mock.contexts).toEqual([row])

    // A rule removed, or one added by "Keep track skip", leaves the focus where it is.
    fields[0].focus()
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove rule' })[1])
    fireEvent.click(screen.getAllByRole('button', { name: 'Keep track skip' })[0])
    expect(document.activeElement).toBe(fields[0])
  })

  it('sends the pending edit after a reload and keeps what changed elsewhere', async () => {
    await open()
    fireEvent.change(screen.getByLabelText('Back (⏮)'), { target: { value: '20' } })
    await advance(200)
    // The tray's "Enabled" item flipped and saved the settings meanwhile.
    const elsewhere = { ...baseSettings, enabled: false, holdMs: 900 }
    host.respond('get_settings', () => ({ ok: elsewhere }))
    await act(async () => {
      host.emit('settings-changed')
      await settle()
    })
    expect(screen.getByRole('switch', { name: 'Enabled' }).getAttribute('aria-checked')).toBe('false')
    expect(screen.getByLabelText<HTMLInputElement>('Hold counts after').value).toBe('900')
    expect(screen.getByLabelText<HTMLInputElement>('Back (⏮)').value).toBe('20')
    await advance(150)
    expect(saves()).toEqual([{ ...elsewhere, backSeconds: 20 }])

    // With no save pending a reload replaces everything.
    host.respond('get_settings', () => ({ ok: baseSettings }))
    await act(async () => {
      host.emit('settings-changed')
      await settle()
    })
    expect(screen.getByLabelText<HTMLInputElement>('Back (⏮)').value).toBe('15')
    expect(saves()).toHaveLength(1)
  })

  it('sends a pending save after the view has gone', async () => {
    const view = await open()
    fireEvent.click(screen.getByRole('switch', { name: 'Enabled' }))
    view.unmount()
    await advance(350)
    expect(saves()).toEqual([{ ...baseSettings, enabled: false }])
  })
})

describe('playing now', () => {
  const tab: MediaTarget = {
    ...targets[0],
    appId: 'msedge!tab42',
    title: '',
    canSeek: false,
    positionMs: 5000,
    durationMs: null,
  }
  const edgeSession: MediaTarget = {
    ...targets[0],
    appId: 'msedge',
    title: 'Edge itself',
    playing: false,
    durationMs: 0,
  }

  it('shows each session with badges, times and what a tap does, from the unsaved rules', async () => {
    await open({ sessions: [...targets, tab, edgeSession] })
    const rows = screen.getAllByRole('listitem').slice(0, 4)
    const texts = rows.map((r) => r.textContent)
    expect(texts[0]).toBe('Harbour LightsCadence.exeplaying1:23 / 4:01tap = jumpKeep track skip')
    expect(texts[1]).toBe('Episode 112: Slack WaterPodpilot.exe22:05 / 1:05:12tap = jumpKeep track skip')
    expect(texts[2]).toBe("Untitledmsedge!tab42playingcan't seektap = trackKeep track skip")
    // A duration of 0 counts as known.
    expect(texts[3]).toBe('Edge itselfmsedge1:23 / 0:00tap = jumpKeep track skip')

    fireEvent.click(within(rows[2]).getByRole('button', { name: 'Keep track skip' }))
    // The browser's rule covers its tab and its own session; the others keep their button.
    expect(screen.getAllByRole('button', { name: 'Keep track skip' })).toHaveLength(2)
    expect(within(screen.getAllByRole('listitem')[3]).getByText('tap = track')).toBeTruthy()
    await advance(350)
    expect(saves()[0].rules).toEqual([
      ...baseSettings.rules,
      { app: 'msedge', mode: 'track', backSeconds: null, forwardSeconds: null },
    ])

    // The episode jumps under a track rule and offers nothing once a rule matches.
    fireEvent.change(screen.getAllByPlaceholderText('Spotify')[1], { target: { value: 'podpilot' } })
    const episode = screen.getAllByRole('listitem')[1]
    expect(within(episode).getByText('tap = jump')).toBeTruthy()
    expect(within(episode).queryByRole('button')).toBeNull()
  })

  it('says so when nothing reports media', async () => {
    await open({ sessions: [] })
    expect(screen.getByText('Nothing is reporting media to the system right now.')).toBeTruthy()
  })
})

describe('recent', () => {
  it('shows the newest eight actions first, with their local time', async () => {
    await open()
    expect(screen.getByText('Press ⏮ or ⏭ and it shows up here.')).toBeTruthy()
    await act(async () => {
      for (let i = 1; i <= 9; i++) {
        vi.setSystemTime(new Date(2025, 4, 6, 14, 5, 9 + i))
        host.emit('media-action', {
          appId: 'Cadence.exe',
          title: i === 9 ? null : i === 8 ? '' : `Song ${i}`,
          summary: `+${i} s`,
        })
      }
      host.emit('media-action', { junk: true })
      await settle()
    })
    const recent = within(screen.getByRole('heading', { name: 'Recent' }).closest('section')!)
    const lines = recent.getAllByRole('listitem').map((li) => li.textContent)
    const time = (s: number) => new Date(2025, 4, 6, 14, 5, 9 + s).toLocaleTimeString()
    expect(lines).toEqual([
      `+9 s${time(9)}`,
      `+8 s${time(8)}`,
      ...[7, 6, 5, 4, 3, 2].map((i) => `+${i} s · Song ${i}${time(i)}`),
    ])
  })
})

describe('start with the system', () => {
  const startSwitch = () => screen.getByRole('switch', { name: 'Start with the system' })

  it('switches, then asks again and shows the answer', async () => {
    await open({ autostart: false })
    deferNext('set_autostart_enabled')
    deferNext('autostart_is_enabled')
    fireEvent.click(startSwitch())
    expect(host.calls('set_autostart_enabled').map((r) => r.args)).toEqual([{ on: true }])
    expect(startSwitch().getAttribute('aria-checked')).toBe('false')
    await answer(host.calls('set_autostart_enabled')[0], null)
    expect(host.calls('autostart_is_enabled')).toHaveLength(2)
    await answer(host.calls('autostart_is_enabled')[1], true)
    expect(startSwitch().getAttribute('aria-checked')).toBe('true')
    expect(errorNotices()).toEqual([])
  })

  it.each([
    ['the switch', 'set_autostart_enabled', 1],
    ['the query after it', 'autostart_is_enabled', 2],
  ])('shows a failure of %s and keeps what it showed', async (_, cmd, queries) => {
    await open({ autostart: true })
    fail(cmd, 'access denied')
    fireEvent.click(startSwitch())
    await flush()
    expect(host.calls('set_autostart_enabled').map((r) => r.args)).toEqual([{ on: false }])
    expect(host.calls('autostart_is_enabled')).toHaveLength(queries)
    expect(errorNotices()).toEqual(['access denied'])
    expect(startSwitch().getAttribute('aria-checked')).toBe('true')
  })

  it('hides the row when the first query fails, and offers no switch in a development build', async () => {
    backEnd()
    fail('autostart_is_enabled', 'no registry')
    const view = render(<SettingsView />)
    await flush()
    expect(screen.queryByText('Start with the system')).toBeNull()
    expect(errorNotices()).toEqual([])
    view.unmount()

    await open({ status: { ...baseStatus, devBuild: true } })
    expect(screen.getByText('Start with the system')).toBeTruthy()
    expect(screen.getByText('Installed app only')).toBeTruthy()
    expect(screen.queryByRole('switch', { name: 'Start with the system' })).toBeNull()
  })
})

describe('failures and status', () => {
  it('keeps the newest failure until a save succeeds, below the hook notice', async () => {
    await open({ status: { ...baseStatus, hookError: 'the hook failed' } })
    fail('get_sessions', 'media sessions did not respond')
    await advance(2000)
    await flush()
    expect(errorNotices()).toEqual([
      "Media keys aren't being intercepted: the hook failed",
      'media sessions did not respond',
    ])

    backEnd({ status: { ...baseStatus, hookError: 'the hook failed' } })
    await advance(2000)
    await flush()
    expect(errorNotices()[1]).toBe('media sessions did not respond')

    fail('get_settings', 'settings are unreadable')
    await act(async () => {
      host.emit('settings-changed')
      await settle()
    })
    expect(errorNotices()[1]).toBe('settings are unreadable')

    fireEvent.click(screen.getByRole('switch', { name: 'Enabled' }))
    await advance(350)
    await flush()
    expect(errorNotices()).toEqual(["Media keys aren't being intercepted: the hook failed"])
  })

  it('without a status shows no hook notice and no app volume, and the short hint', async () => {
    backEnd({ autostart: true })
    fail('get_status', 'no status')
    render(<SettingsView />)
    await flush()
    await advance(4000)
    expect(screen.getByText(/for the normal key\. Click the tray icon for what's playing\.$/)).toBeTruthy()
    expect(
      screen.getByText(/^Tap ⏮ \/ ⏭ to jump back or forward\. Hold to skip the track\. Hold Shift, Ctrl, Alt or Win/),
    ).toBeTruthy()
    expect(screen.queryByRole('heading', { name: 'App volume' })).toBeNull()
    expect(host.calls('get_audio_apps')).toHaveLength(0)
    expect(errorNotices()).toEqual([])
    expect(screen.getByRole('switch', { name: 'Start with the system' }).getAttribute('aria-checked')).toBe('true')

    // The status is asked again on "status-changed".
    backEnd({ autostart: true })
    await act(async () => {
      host.emit('status-changed')
      await settle()
    })
    expect(screen.getByRole('heading', { name: 'App volume' })).toBeTruthy()
    expect(screen.getByText(/Click the tray icon for what's playing and per-app volume\.$/)).toBeTruthy()
    expect(host.calls('get_audio_apps')).toHaveLength(1)
  })

  it('shows the audio poll failure inside "App volume" only', async () => {
    backEnd()
    fail('get_audio_apps', 'audio sessions unavailable')
    render(<SettingsView />)
    await flush()
    const section = screen.getByRole('heading', { name: 'App volume' }).closest('section')!
    expect(within(section).getByText('audio sessions unavailable')).toBeTruthy()
    expect(errorNotices()).toEqual([])
  })
})
