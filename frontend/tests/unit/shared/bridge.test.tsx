import { render } from '@testing-library/react'
import { StrictMode } from 'react'
import { describe, expect, it, vi } from 'vitest'
import * as bridge from '../../../src/shared/bridge'
import { useHostEvent } from '../../../src/shared/hooks/useHostEvent'
import type { Settings } from '../../../src/shared/types'
import { COMMAND_KEYS } from '../../e2e/host/commands'
import { settings } from '../../e2e/host/fixtures'
import { installHost, settle } from '../fakeHost'

describe('command wrappers', () => {
  const control = { type: 'seekTo', positionMs: 5000 } as const
  const cases: [string, () => Promise<unknown>, Record<string, unknown>][] = [
    ['get_settings', () => bridge.getSettings(), {}],
    ['set_settings', () => bridge.setSettings(settings as Settings), { settings }],
    ['get_status', () => bridge.getStatus(), {}],
    ['get_sessions', () => bridge.getSessions(), {}],
    ['get_now_playing', () => bridge.getNowPlaying(), {}],
    ['tunedock', () => bridge.tunedock('Cadence.exe', control), { appId: 'Cadence.exe', control }],
    ['dismiss_media', () => bridge.dismissMedia('Cadence.exe'), { appId: 'Cadence.exe' }],
    ['get_media_art', () => bridge.getMediaArt('art-1'), { artId: 'art-1' }],
    ['request_accessibility', () => bridge.requestAccessibility(), {}],
    ['get_audio_apps', () => bridge.getAudioApps(), {}],
    ['set_app_volume', () => bridge.setAppVolume('cadence.exe', 0.25), { id: 'cadence.exe', volume: 0.25 }],
    ['set_app_mute', () => bridge.setAppMute('cadence.exe', true), { id: 'cadence.exe', muted: true }],
    ['fit_mixer', () => bridge.fitMixer(212), { height: 212 }],
    ['hide_mixer', () => bridge.hideMixer(), {}],
    ['open_settings', () => bridge.openSettings(), {}],
    ['set_autostart_enabled', () => bridge.setAutostartEnabled(false), { on: false }],
    ['autostart_is_enabled', () => bridge.autostartIsEnabled(), {}],
  ]

  it('covers every command the host answers', () => {
    expect(cases.map(([cmd]) => cmd).sort()).toEqual(Object.keys(COMMAND_KEYS).sort())
  })

  it.each(cases)('%s sends exactly its keys', async (cmd, call, args) => {
    const host = installHost()
    void call().catch(() => {})
    expect(host.requests).toEqual([{ id: 1, cmd, args }])
    expect(Object.keys(args).sort()).toEqual([...COMMAND_KEYS[cmd]].sort())
  })
})

describe('invoke', () => {
  it('matches answers to requests by id, in any order', async () => {
    const host = installHost()
    const a = bridge.invoke('get_status')
    const b = bridge.invoke('get_settings')
    const [ra, rb] = host.requests
    expect([ra.id, rb.id]).toEqual([1, 2])
    host.resolve(rb, { second: true })
    host.resolve(ra, null)
    await expect(a).resolves.toBeNull()
    await expect(b).resolves.toEqual({ second: true })
  })

  it.each([
    ['the back end text, unchanged', { err: 'media sessions did not respond' }, 'media sessions did not respond'],
    ['a refusal of the host', { err: 'Command nope not allowed' }, 'Command nope not allowed'],
    ['an error that is not a text', { err: { code: 3 } }, '{"code":3}'],
    ['an answer without a result', {}, 'the host answered without a result'],
  ])('rejects with %s', async (_, body, text) => {
    const host = installHost()
    const p = bridge.invoke('get_now_playing')
    host.deliver(JSON.stringify({ id: host.requests[0].id, ...body }))
    await expect(p).rejects.toBe(text)
  })

  it('ignores texts that answer nothing and keeps waiting', async () => {
    const host = installHost()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const p = bridge.invoke('get_status')
    for (const text of ['not json', '[1,2]', 'null', '{"id":99,"ok":1}', '{"id":"1","ok":1}']) host.deliver(text)
    host.resolve(host.requests[0], 'late')
    await expect(p).resolves.toBe('late')
    expect(warn).toHaveBeenCalledTimes(5)
  })

  it('rejects with "no host" outside a host and reads no label', async () => {
    await expect(bridge.getStatus()).rejects.toBe('no host')
    await expect(bridge.listen('mixer-shown', () => {})).rejects.toBe('no host')
    expect(bridge.currentLabel()).toBe('')
  })

  it('rejects when posting fails', async () => {
    const host = installHost()
    window.__tunedock = {
      ...window.__tunedock!,
      post: () => {
        throw new Error('too long')
      },
    }
    await expect(bridge.getStatus()).rejects.toBe('too long')
    expect(host.requests).toEqual([])
  })

  it('reads the label the host gave', () => {
    installHost('mixer')
    expect(bridge.currentLabel()).toBe('mixer')
  })
})

describe('listen', () => {
  it('hands events of its name to the handler until it stops', async () => {
    const host = installHost()
    const got: unknown[] = []
    const stop = await bridge.listen('media-action', (e) => got.push(e))
    expect(host.calls('event_listen')[0].args).toEqual({ event: 'media-action' })

    host.emit('media-action', { summary: 'Volume 40%' })
    host.emit('settings-changed')
    expect(got).toEqual([{ event: 'media-action', payload: { summary: 'Volume 40%' } }])

    stop()
    stop()
    expect(host.calls('event_unlisten').map((r) => r.args)).toEqual([{ event: 'media-action', listener: 1 }])
    host.emit('media-action', { summary: 'again' })
    expect(got).toHaveLength(1)
  })

  it('keeps handing an event to the other listeners when one throws', async () => {
    const host = installHost()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: string[] = []
    await bridge.listen('mixer-shown', () => {
      throw new Error('handler failed')
    })
    await bridge.listen('mixer-shown', (e) => seen.push(e.event))
    host.emit('mixer-shown')
    expect(seen).toEqual(['mixer-shown'])
    expect(error).toHaveBeenCalledOnce()
  })

  it('rejects when the host answers with no listener number', async () => {
    const host = installHost()
    host.respond('event_listen', () => ({ ok: 'one' }))
    await expect(bridge.listen('mixer-shown', () => {})).rejects.toBe(
      'the host answered event_listen without a listener number',
    )
  })
})

describe('useHostEvent', () => {
  function Probe({ onEvent }: { onEvent: (payload: unknown) => void }) {
    useHostEvent('settings-changed', (e) => onEvent(e.payload))
    return null
  }

  it('leaves exactly one listener after StrictMode mounts twice, and none after unmount', async () => {
    const host = installHost()
    const onEvent = vi.fn()
    const view = render(
      <StrictMode>
        <Probe onEvent={onEvent} />
      </StrictMode>,
    )
    await settle()
    const active = () => host.calls('event_listen').length - host.calls('event_unlisten').length
    expect(host.calls('event_listen')).toHaveLength(2)
    expect(active()).toBe(1)

    host.emit('settings-changed', 7)
    expect(onEvent).toHaveBeenCalledExactlyOnceWith(7)

    view.unmount()
    await settle()
    expect(active()).toBe(0)
    host.emit('settings-changed', 8)
    expect(onEvent).toHaveBeenCalledTimes(1)
  })

  it('takes only the events the program declares, each handler typed by its payload', async () => {
    // Held by tsc (the tests are type-checked): without the declared types, the marked line
    // compiles and the payload is unknown.
    function Typed({ onSummary }: { onSummary: (summary: string) => void }) {
      useHostEvent('media-action', (e) => onSummary(e.payload.summary))
      // @ts-expect-error: not an event the program sends
      useHostEvent('media-actions', () => {})
      return null
    }
    const host = installHost()
    const onSummary = vi.fn()
    const view = render(<Typed onSummary={onSummary} />)
    await settle()
    host.emit('media-action', { appId: null, title: null, summary: 'Volume 40%' })
    expect(onSummary).toHaveBeenCalledExactlyOnceWith('Volume 40%')
    view.unmount()
    await settle()
  })

  it('removes a listener whose registration answers only after the unmount', async () => {
    const host = installHost()
    host.respond('event_listen', () => 'defer')
    const view = render(<Probe onEvent={() => {}} />)
    view.unmount()
    host.resolve(host.calls('event_listen')[0], 1)
    await settle()
    expect(host.calls('event_unlisten').map((r) => r.args)).toEqual([{ event: 'settings-changed', listener: 1 }])
  })
})
