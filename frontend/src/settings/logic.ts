// The settings view's decisions, as plain functions over the records that cross the bridge.
import { matchRule, stripTabSuffix } from '../shared/helpers'
import type { AppRule, MediaAction, MediaTarget, RuleMode, Settings } from '../shared/types'
import { MAX_RULES } from './limits'

/**
 * What a number field commits for the text its input holds: null for an empty entry (a number
 * input reads text that is no valid number as empty), the nearest whole number (a half rounds
 * up) when that lies within the bounds, else nothing (undefined): the entry stays on screen
 * uncommitted.
 */
export function committedNumber(text: string, min: number, max: number): number | null | undefined {
  if (text.trim() === '') return null
  const n = Math.round(Number(text))
  return Number.isFinite(n) && n >= min && n <= max ? n : undefined
}

/** Whether one more rule fits: a save with more than the back end keeps would be refused. */
export function canAddRule(rules: readonly AppRule[]): boolean {
  return rules.length < MAX_RULES
}

export function newRule(app = '', mode: RuleMode = 'track'): AppRule {
  return { app, mode, backSeconds: null, forwardSeconds: null }
}

/** The rules with the one at `index` changed by `change`; the others are the same objects. */
export function withRuleChanged(rules: readonly AppRule[], index: number, change: Partial<AppRule>): AppRule[] {
  return rules.map((rule, i) => (i === index ? { ...rule, ...change } : rule))
}

export function withoutRule(rules: readonly AppRule[], index: number): AppRule[] {
  return rules.filter((_, i) => i !== index)
}

/**
 * What a tap on Next or Previous does to a session under the given (possibly unsaved) rules:
 * an episode always jumps, else its first matching rule decides, else it jumps; a session
 * that cannot seek skips the track whatever applies.
 */
export function tapLabel(
  target: Pick<MediaTarget, 'appId' | 'episode' | 'canSeek'>,
  settings: Pick<Settings, 'rules'>,
) {
  const mode: RuleMode = target.episode ? 'seek' : (matchRule(settings, target.appId)?.mode ?? 'seek')
  return mode === 'seek' && target.canSeek ? 'jump' : 'track'
}

/** "Keep track skip" is offered only to a session that no rule matches. */
export function offersKeepTrackSkip(target: Pick<MediaTarget, 'appId'>, settings: Pick<Settings, 'rules'>): boolean {
  return matchRule(settings, target.appId) === undefined
}

/** The rule "Keep track skip" adds: a tab's rule names its browser, so it covers all its tabs. */
export function keepTrackSkipRule(target: Pick<MediaTarget, 'appId'>): AppRule {
  return newRule(stripTabSuffix(target.appId), 'track')
}

export const RECENT_KEPT = 8

export interface RecentEntry extends MediaAction {
  /** Local time at which the action was reported. */
  at: Date
  /** Tells entries apart for rendering; two actions can read alike. */
  key: number
}

/** The newest action first, the list cut to its first eight. */
export function withRecent(recent: readonly RecentEntry[], entry: RecentEntry): RecentEntry[] {
  return [entry, ...recent].slice(0, RECENT_KEPT)
}

/**
 * React keys for the session rows: the `appId`, and for a second session under the same id
 * (sessions of one application share it) the id with its count, so no two rows share a key.
 */
export function rowKeys(ids: readonly string[]): string[] {
  const seen = new Map<string, number>()
  return ids.map((id) => {
    const n = seen.get(id) ?? 0
    seen.set(id, n + 1)
    return n === 0 ? id : `${id}\u0000${n}`
  })
}
