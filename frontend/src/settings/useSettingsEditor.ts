import { useCallback, useRef, useState } from 'react'
import { getSettings, setSettings } from '../shared/bridge'
import { asSettings } from '../shared/decode'
import { errorText } from '../shared/helpers'
import { useLatest } from '../shared/hooks/useLatest'
import type { AppRule, RuleMode, Settings } from '../shared/types'
import { canAddRule, newRule, withRuleChanged } from './logic'

/** A burst of edits (typing in a field) is saved once, this long after its last edit. */
export const SAVE_DELAY_MS = 350

type SettingsKey = keyof Settings
type Change = Partial<Settings> | ((settings: Settings) => Partial<Settings>)

export interface SettingsEditorEvents {
  /** A save went through. */
  onSaved(): void
  /** A load or a save failed with this text. */
  onError(text: string): void
}

export interface SettingsEditor {
  /** The settings as last loaded or edited; null until the first load succeeds. */
  settings: Settings | null
  /** Asks the back end for its settings again. */
  reload(): void
  updateSettings(change: Change): void
  updateRule(index: number, change: Partial<AppRule>): void
  addRule(app?: string, mode?: RuleMode): void
}

/** What a section of the view that edits the settings is given. */
export interface EditProps {
  settings: Settings
  editor: SettingsEditor
}

/**
 * The view's copy of the settings. Every edit shows at once and schedules one save of the
 * whole object; a newer edit cancels the scheduled save and starts the delay again, so the
 * last save carries every edit. Nothing is retried and the back end's answer to a save is not
 * taken in: the fields never commit a value the back end would clamp.
 */
export function useSettingsEditor(events: SettingsEditorEvents): SettingsEditor {
  const [settings, setShown] = useState<Settings | null>(null)
  const current = useRef<Settings | null>(null)
  // The keys edited since the last save went out, with the timer that sends them.
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; edited: Set<SettingsKey> } | null>(null)
  const eventsRef = useLatest(events)

  const show = (next: Settings) => {
    current.current = next
    setShown(next)
  }

  const save = useCallback(() => {
    pending.current = null
    const object = current.current
    if (!object) return
    setSettings(object).then(
      () => eventsRef.current.onSaved(),
      (reason) => eventsRef.current.onError(errorText(reason)),
    )
  }, [eventsRef])

  const updateSettings = useCallback(
    (change: Change) => {
      const base = current.current
      if (!base) return
      const partial = typeof change === 'function' ? change(base) : change
      show({ ...base, ...partial })
      const edited = pending.current?.edited ?? new Set<SettingsKey>()
      for (const key of Object.keys(partial) as SettingsKey[]) edited.add(key)
      if (pending.current) clearTimeout(pending.current.timer)
      // Not cancelled when the view goes away: an edit is never dropped.
      pending.current = { timer: setTimeout(save, SAVE_DELAY_MS), edited }
    },
    [save],
  )

  const reload = useCallback(() => {
    getSettings()
      .then(asSettings)
      .then(
        (loaded) => {
          // Settings changed elsewhere (the tray's "Enabled") while an edit waits to be saved:
          // the edit's keys go onto the new settings, so the save keeps what changed elsewhere
          // instead of writing back the values the edit started from.
          const edited = pending.current?.edited
          const base = current.current
          if (!edited || !base) {
            show(loaded)
            return
          }
          const merged: Settings = { ...loaded }
          for (const key of edited) (merged as Record<SettingsKey, unknown>)[key] = base[key]
          show(merged)
        },
        (reason) => eventsRef.current.onError(errorText(reason)),
      )
  }, [eventsRef])

  const updateRule = useCallback(
    (index: number, change: Partial<AppRule>) =>
      updateSettings((s) => ({ rules: withRuleChanged(s.rules, index, change) })),
    [updateSettings],
  )

  const addRule = useCallback(
    (app?: string, mode?: RuleMode) => {
      // At the most rules the back end keeps, the save would be refused: nothing is added.
      if (current.current && !canAddRule(current.current.rules)) return
      updateSettings((s) => ({ rules: [...s.rules, newRule(app, mode)] }))
    },
    [updateSettings],
  )

  return { settings, reload, updateSettings, updateRule, addRule }
}
