import { describe, expect, it } from 'vitest'
import { asAppStatus, asAudioApps, asMediaAction, asNowPlayingList, asSettings } from '../../../src/shared/decode'
import { app, session, settings } from '../../e2e/host/fixtures'

describe('answers of the wrong shape', () => {
  it.each([
    ['get_now_playing', asNowPlayingList, { sessions: [] }],
    ['get_audio_apps', asAudioApps, null],
    ['get_settings', asSettings, []],
    ['get_settings', asSettings, { ...settings, rules: 'none' }],
    ['get_settings', asSettings, { ...settings, rules: [{ app: 'x', mode: 'skip' }] }],
    ['get_settings', asSettings, { ...settings, backSeconds: '15' }],
    ['get_status', asAppStatus, 'windows'],
  ] as const)('%s: %j fails with a text', (cmd, read, value) => {
    expect(() => read(value as never)).toThrow(`unexpected answer to ${cmd}`)
  })
})

describe('list items', () => {
  it('drops items without a key and fills odd fields with harmless values', () => {
    const odd = {
      ...session(),
      title: { html: '<b>' },
      artist: 7,
      positionMs: 'soon',
      rate: Number.NaN,
      playing: 'yes',
    }
    const [s, ...rest] = asNowPlayingList([odd, null, 3, { title: 'no id' }])
    expect(rest).toEqual([])
    expect(s).toMatchObject({
      appId: 'Cadence.exe',
      title: '',
      artist: '',
      positionMs: null,
      rate: null,
      playing: false,
    })
  })

  it('keeps volumes and peaks within 0 to 1', () => {
    expect(asAudioApps([app({ volume: 1.7, peak: -1 })])[0]).toMatchObject({ volume: 1, peak: 0 })
  })

  it('passes a well-formed answer through unchanged', () => {
    expect(asNowPlayingList([session()])).toEqual([session()])
    expect(asAudioApps([app()])).toEqual([app()])
    expect(asSettings(settings)).toEqual(settings)
  })
})

describe('media-action payloads', () => {
  it.each([
    [
      { appId: null, title: null, summary: 'Volume 40%' },
      { appId: null, title: null, summary: 'Volume 40%' },
    ],
    [
      { summary: 'x', title: 5 },
      { appId: null, title: null, summary: 'x' },
    ],
    [{ appId: 'a' }, null],
    [null, null],
    ['text', null],
  ])('%j → %j', (payload, expected) => {
    expect(asMediaAction(payload)).toEqual(expected)
  })
})
