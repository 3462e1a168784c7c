import { describe, expect, it } from 'vitest'
import { errorText, formatPosition, matchRule, safeImageUrl, stripTabSuffix } from '../../../src/shared/helpers'
import type { AppRule } from '../../../src/shared/types'

const rule = (app: string, mode: AppRule['mode'] = 'track'): AppRule => ({
  app,
  mode,
  backSeconds: null,
  forwardSeconds: null,
})

describe('matchRule', () => {
  const spot = rule('Spot')
  const cases: [string, AppRule[], string, AppRule | undefined][] = [
    ['contained, any case', [spot], 'Spotify.exe', spot],
    ['upper-case id', [spot], 'SPOTIFY', spot],
    ['not contained', [spot], 'Cadence.exe', undefined],
    ['only spaces never match', [rule('   ')], 'anything', undefined],
    ['empty never matches', [rule('')], 'anything', undefined],
    ['trimmed before the test', [rule('  cadence ')], 'Cadence.exe', rule('  cadence ')],
    ['earlier of two matches wins', [rule('edge', 'seek'), rule('msedge')], 'msedge!tab4', rule('edge', 'seek')],
    ['no rules', [], 'Spotify.exe', undefined],
  ]
  it.each(cases)('%s', (_, rules, id, expected) => {
    expect(matchRule({ rules }, id)).toEqual(expected)
  })
})

describe('stripTabSuffix', () => {
  it.each([
    ['chrome!tab12', 'chrome'],
    ['msedge!tab42', 'msedge'],
    ['chrome!tab', 'chrome!tab'],
    ['app!tab12x', 'app!tab12x'],
    ['Spotify.exe', 'Spotify.exe'],
    ['a!tab1!tab2', 'a!tab1'],
    ['x!tab٣', 'x!tab٣'],
  ])('%s → %s', (id, expected) => {
    expect(stripTabSuffix(id)).toBe(expected)
  })
})

describe('formatPosition', () => {
  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [59_999, '0:59'],
    [65_000, '1:05'],
    [600_000, '10:00'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [3_725_000, '1:02:05'],
    [36_000_000, '10:00:00'],
    [-5_000, '0:00'],
    [Number.NaN, '0:00'],
  ])('%d ms → %s', (ms, expected) => {
    expect(formatPosition(ms)).toBe(expected)
  })
})

describe('safeImageUrl', () => {
  it.each([
    ['data:image/png;base64,AAAA', true],
    ['https://img.example/a.jpg', true],
    ['HTTP://img.example/a.jpg', true],
    ['javascript:alert(1)', false],
    [' javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['blob:https://x/1', false],
    ['/assets/a.png', false],
    ['', false],
  ])('%s shown: %s', (url, shown) => {
    expect(safeImageUrl(url)).toBe(shown ? url : null)
  })

  it('takes null and undefined as no image', () => {
    expect(safeImageUrl(null)).toBeNull()
    expect(safeImageUrl(undefined)).toBeNull()
  })
})

describe('errorText', () => {
  it.each([
    ["Spotify.exe can't seek", "Spotify.exe can't seek"],
    [new Error('boom'), 'boom'],
    [{ code: 1 }, '{"code":1}'],
    [undefined, 'undefined'],
  ])('%o → %s', (reason, expected) => {
    expect(errorText(reason)).toBe(expected)
  })
})
