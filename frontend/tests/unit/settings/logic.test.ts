import { describe, expect, it } from 'vitest'
import {
  committedNumber,
  keepTrackSkipRule,
  offersKeepTrackSkip,
  rowKeys,
  tapLabel,
  withRecent,
  type RecentEntry,
} from '../../../src/settings/logic'
import type { AppRule, MediaTarget } from '../../../src/shared/types'

describe('committedNumber', () => {
  it.each([
    ['15', 1, 600, 15],
    ['15.4', 1, 600, 15],
    ['599.5', 1, 600, 600],
    ['1.5', 1, 600, 2],
    ['600.5', 1, 600, undefined],
    ['0', 1, 600, undefined],
    ['601', 1, 600, undefined],
    ['0.5', 1, 600, 1],
    ['-3', 1, 600, undefined],
    ['1e3', 200, 3000, 1000],
    ['8', 200, 3000, undefined],
    ['80', 200, 3000, undefined],
    ['800', 200, 3000, 800],
    ['', 1, 600, null],
  ])('%j in %i..%i commits %j', (text, min, max, expected) => {
    expect(committedNumber(text, min, max)).toBe(expected)
  })
})

const rule = (app: string, mode: AppRule['mode']): AppRule => ({ app, mode, backSeconds: null, forwardSeconds: null })
const target = (over: Partial<MediaTarget>): MediaTarget => ({
  appId: 'Cadence.exe',
  title: '',
  playing: true,
  canSeek: true,
  canSkip: true,
  positionMs: null,
  durationMs: null,
  isCurrent: false,
  episode: false,
  ...over,
})

describe('tap label and "Keep track skip"', () => {
  it.each<[string, Partial<MediaTarget>, AppRule[], 'jump' | 'track', boolean]>([
    ['no rule: jumps, offers the rule', {}, [], 'jump', true],
    ['a track rule skips', {}, [rule('cadence', 'track')], 'track', false],
    ['a seek rule jumps', {}, [rule('Cadence', 'seek')], 'jump', false],
    [
      'the first matching rule wins',
      {},
      [rule('nothing', 'seek'), rule('ENCE', 'track'), rule('cad', 'seek')],
      'track',
      false,
    ],
    ['a blank rule matches nothing', {}, [rule('   ', 'track')], 'jump', true],
    ['an episode jumps under a track rule', { episode: true }, [rule('Cadence', 'track')], 'jump', false],
    ['an episode that cannot seek skips', { episode: true, canSeek: false }, [], 'track', true],
    [
      "a session that can't seek skips whatever its rule",
      { canSeek: false },
      [rule('Cadence', 'seek')],
      'track',
      false,
    ],
    ["a session that can't seek still offers the rule", { canSeek: false }, [], 'track', true],
    ['a tab matches its browser rule', { appId: 'msedge!tab42' }, [rule('msedge', 'track')], 'track', false],
  ])('%s', (_, over, rules, label, offers) => {
    const t = target(over)
    expect(tapLabel(t, { rules })).toBe(label)
    expect(offersKeepTrackSkip(t, { rules })).toBe(offers)
  })

  it('names the browser for a tab, the whole id otherwise', () => {
    expect(keepTrackSkipRule({ appId: 'msedge!tab42' })).toEqual(rule('msedge', 'track'))
    expect(keepTrackSkipRule({ appId: 'Podpilot.exe' })).toEqual(rule('Podpilot.exe', 'track'))
    expect(keepTrackSkipRule({ appId: 'app!tab12x' })).toEqual(rule('app!tab12x', 'track'))
  })
})

it('keeps the newest eight actions, newest first', () => {
  let list: RecentEntry[] = []
  for (let key = 1; key <= 9; key++) {
    list = withRecent(list, { appId: null, title: null, summary: `#${key}`, at: new Date(key), key })
  }
  expect(list.map((e) => e.summary)).toEqual(['#9', '#8', '#7', '#6', '#5', '#4', '#3', '#2'])
})

it('gives sessions that share an id keys of their own', () => {
  const keys = rowKeys(['a', 'b', 'a', 'a'])
  expect(new Set(keys).size).toBe(4)
  expect(keys.slice(0, 2)).toEqual(['a', 'b'])
})
