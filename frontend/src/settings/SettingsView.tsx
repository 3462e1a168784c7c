// The settings window: every setting, what a key will do to each session and why, the
// per-application rules and volume, the recent actions and start with the system.
import { useCallback, useEffect, useRef, useState } from 'react'
import { autostartIsEnabled, getSessions, getStatus, setAutostartEnabled } from '../shared/bridge'
import { AudioAppList } from '../shared/components/AudioAppList'
import { asAppStatus, asBoolean, asMediaAction, asMediaTargets } from '../shared/decode'
import { errorText, formatPosition } from '../shared/helpers'
import { useAudioApps } from '../shared/hooks/useAudioApps'
import { useHostEvent } from '../shared/hooks/useHostEvent'
import { usePollChain } from '../shared/hooks/usePolledList'
import type { AppStatus, MediaTarget, RuleMode, Settings, VolumeKeyTarget } from '../shared/types'
import { Badge } from './Badge'
import { INPUT_CLASS } from './inputStyle'
import {
  keepTrackSkipRule,
  offersKeepTrackSkip,
  rowKeys,
  tapLabel,
  withoutRule,
  withRecent,
  type RecentEntry,
} from './logic'
import { Notice } from './Notice'
import { NumberField } from './NumberField'
import { Section } from './Section'
import { Toggle } from './Toggle'
import { useSettingsEditor, type SettingsEditor } from './useSettingsEditor'

export const SESSIONS_POLL_MS = 2000
const AUDIO_POLL_MS = 2000

// This platform's wording; the view has no other platform's branches.
const MODIFIERS = 'Shift, Ctrl, Alt or Win'

export function SettingsView() {
  const [error, setError] = useState<string | null>(null)
  const [status, setStatus] = useState<AppStatus | null>(null)
  const [sessions, setSessions] = useState<MediaTarget[]>([])
  const [recent, setRecent] = useState<RecentEntry[]>([])
  const [autostart, setAutostart] = useState<boolean | null>(null)
  const nextRecentKey = useRef(1)

  const editor = useSettingsEditor({ onSaved: () => setError(null), onError: setError })
  const { reload } = editor

  const loadStatus = useCallback(() => {
    // Without a status the view shows what it can: no hook notice, no app volume.
    getStatus()
      .then(asAppStatus)
      .then(setStatus, () => {})
  }, [])

  useEffect(() => {
    reload()
    loadStatus()
    autostartIsEnabled()
      .then((on) => asBoolean('autostart_is_enabled', on))
      .then(setAutostart, () => {})
  }, [reload, loadStatus])

  useHostEvent('settings-changed', reload)
  useHostEvent('status-changed', loadStatus)
  useHostEvent<unknown>('media-action', (e) => {
    const action = asMediaAction(e.payload)
    if (!action) return
    const entry = { ...action, at: new Date(), key: nextRecentKey.current++ }
    setRecent((list) => withRecent(list, entry))
  })

  usePollChain(true, SESSIONS_POLL_MS, () => {
    getSessions()
      .then(asMediaTargets)
      .then(setSessions, (reason) => setError(errorText(reason)))
  })

  const appVolume = status?.appVolume === true
  const audio = useAudioApps(appVolume, AUDIO_POLL_MS)

  const switchAutostart = () => {
    if (autostart === null) return
    setAutostartEnabled(!autostart)
      .then(() => autostartIsEnabled())
      .then((on) => asBoolean('autostart_is_enabled', on))
      .then(setAutostart, (reason) => setError(errorText(reason)))
  }

  const { settings } = editor
  if (!settings) {
    return <p className="p-6 text-sm text-ink-muted">{error || 'Loading…'}</p>
  }

  return (
    <main className="mx-auto flex max-w-xl flex-col gap-5 p-5 text-sm">
      <Header settings={settings} editor={editor} appVolume={appVolume} />
      {status?.hookError && <Notice tone="error">Media keys aren&apos;t being intercepted: {status.hookError}</Notice>}
      {error && <Notice tone="error">{error}</Notice>}
      <JumpLengths settings={settings} editor={editor} />
      <PlayingNow sessions={sessions} settings={settings} editor={editor} />
      <Rules settings={settings} editor={editor} />
      {appVolume && (
        <Section title="App volume">
          <VolumeKeys settings={settings} editor={editor} />
          {audio.error && <p className="mt-3 text-red-600 dark:text-red-400">{audio.error}</p>}
          <div className="mt-3">
            <AudioAppList apps={audio.apps} onChanged={audio.refresh} />
          </div>
        </Section>
      )}
      <Recent recent={recent} />
      {autostart !== null && (
        <div className="flex items-center justify-between gap-3 px-1">
          <span>Start with the system</span>
          {status?.devBuild ? (
            <span className="text-ink-muted">Installed app only</span>
          ) : (
            <Toggle checked={autostart} onChange={switchAutostart} label="Start with the system" />
          )}
        </div>
      )}
    </main>
  )
}

interface EditProps {
  settings: Settings
  editor: SettingsEditor
}

function Header({ settings, editor, appVolume }: EditProps & { appVolume: boolean }) {
  const trayHint = appVolume
    ? " Click the tray icon for what's playing and per-app volume."
    : " Click the tray icon for what's playing."
  return (
    <header className="flex items-start justify-between gap-4">
      <div>
        <h1 className="text-xl font-semibold">Velmora Media Controller</h1>
        <p className="mt-1 text-ink-muted">
          {`Tap ⏮ / ⏭ to jump back or forward. Hold to skip the track. Hold ${MODIFIERS} for the normal key.${trayHint}`}
        </p>
      </div>
      <Toggle checked={settings.enabled} onChange={(on) => editor.updateSettings({ enabled: on })} label="Enabled" />
    </header>
  )
}

function JumpLengths({ settings, editor }: EditProps) {
  // An emptied field keeps the value already set; the unchanged object is saved again.
  const field = (key: 'backSeconds' | 'forwardSeconds' | 'holdMs') => (value: number | null) =>
    editor.updateSettings((s) => ({ [key]: value ?? s[key] }))
  return (
    <Section title="Jump lengths">
      <div className="grid grid-cols-3 gap-3">
        <NumberField
          label="Back (⏮)"
          suffix="s"
          min={1}
          max={600}
          value={settings.backSeconds}
          onChange={field('backSeconds')}
        />
        <NumberField
          label="Forward (⏭)"
          suffix="s"
          min={1}
          max={600}
          value={settings.forwardSeconds}
          onChange={field('forwardSeconds')}
        />
        <NumberField
          label="Hold counts after"
          suffix="ms"
          min={200}
          max={3000}
          value={settings.holdMs}
          onChange={field('holdMs')}
        />
      </div>
    </Section>
  )
}

function PlayingNow({ sessions, settings, editor }: EditProps & { sessions: MediaTarget[] }) {
  const keys = rowKeys(sessions.map((s) => s.appId))
  return (
    <Section title="Playing now">
      {sessions.length === 0 ? (
        <p className="text-ink-muted">Nothing is reporting media to the system right now.</p>
      ) : (
        <ul className="divide-y divide-neutral-200 dark:divide-neutral-700">
          {sessions.map((s, i) => (
            <li key={keys[i]} className="flex items-center gap-3 py-2 first:pt-0 last:pb-0">
              <div className="min-w-0 flex-1">
                <div className="truncate font-medium">{s.title || 'Untitled'}</div>
                <div className="mt-0.5 flex flex-wrap items-center gap-x-2 gap-y-1 text-xs text-ink-muted">
                  <span className="font-mono">{s.appId}</span>
                  {s.playing && <Badge>playing</Badge>}
                  {!s.canSeek && <Badge tone="warn">can&apos;t seek</Badge>}
                  {s.positionMs !== null && s.durationMs !== null && (
                    <span className="tabular-nums">{`${formatPosition(s.positionMs)} / ${formatPosition(s.durationMs)}`}</span>
                  )}
                </div>
              </div>
              <div className="flex shrink-0 flex-col items-end gap-0.5 text-xs">
                <span>{`tap = ${tapLabel(s, settings)}`}</span>
                {offersKeepTrackSkip(s, settings) && (
                  <button
                    type="button"
                    className="text-action hover:underline"
                    onClick={() => {
                      const rule = keepTrackSkipRule(s)
                      editor.addRule(rule.app, rule.mode)
                    }}
                  >
                    Keep track skip
                  </button>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
    </Section>
  )
}

function Rules({ settings, editor }: EditProps) {
  const addButton = (
    <button type="button" className="text-action hover:underline" onClick={() => editor.addRule()}>
      Add rule
    </button>
  )
  return (
    <Section title="Per-app rules" action={addButton}>
      <p className="mb-3 text-ink-muted">
        Apps match when their id contains the text. First match wins; everything else uses the jump lengths above.
      </p>
      {settings.rules.length === 0 ? (
        <p className="text-ink-muted">No rules: every app jumps on tap.</p>
      ) : (
        <div className="flex flex-col gap-2">
          {settings.rules.map((rule, i) => (
            // Keyed by position: a rule has no identity of its own, and two may read alike.
            // The text field keeps room to type; a long choice gives way first in a narrow window.
            <div
              key={i}
              className="grid grid-cols-[minmax(7rem,1fr)_minmax(0,auto)_4.5rem_4.5rem_auto] items-end gap-2"
            >
              <label className="flex flex-col gap-1">
                <span className="text-xs whitespace-nowrap text-neutral-500">App id contains</span>
                <input
                  type="text"
                  value={rule.app}
                  placeholder="Spotify"
                  spellCheck={false}
                  className={INPUT_CLASS}
                  onChange={(e) => editor.updateRule(i, { app: e.currentTarget.value })}
                />
              </label>
              <label className="flex min-w-0 flex-col gap-1">
                <span className="text-xs text-neutral-500">Tap</span>
                <select
                  value={rule.mode}
                  className={INPUT_CLASS}
                  onChange={(e) => editor.updateRule(i, { mode: e.currentTarget.value as RuleMode })}
                >
                  <option value="seek">jumps</option>
                  <option value="track">skips track (episodes jump)</option>
                </select>
              </label>
              <NumberField
                label="Back"
                min={1}
                max={600}
                value={rule.backSeconds}
                placeholder={String(settings.backSeconds)}
                onChange={(v) => editor.updateRule(i, { backSeconds: v })}
              />
              <NumberField
                label="Fwd"
                min={1}
                max={600}
                value={rule.forwardSeconds}
                placeholder={String(settings.forwardSeconds)}
                onChange={(v) => editor.updateRule(i, { forwardSeconds: v })}
              />
              <button
                type="button"
                aria-label="Remove rule"
                title="Remove rule"
                className="px-1.5 py-1.5 text-neutral-400 hover:text-red-600"
                onClick={() => editor.updateSettings((s) => ({ rules: withoutRule(s.rules, i) }))}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
      )}
    </Section>
  )
}

function VolumeKeys({ settings, editor }: EditProps) {
  return (
    <>
      <div className="grid grid-cols-[1fr_6rem] items-end gap-3">
        <label className="flex flex-col gap-1">
          <span className="text-xs text-neutral-500">Volume keys change</span>
          <select
            value={settings.volumeKeys}
            className={INPUT_CLASS}
            onChange={(e) => editor.updateSettings({ volumeKeys: e.currentTarget.value as VolumeKeyTarget })}
          >
            <option value="system">the system volume</option>
            <option value="playingApp">the playing app&apos;s volume</option>
          </select>
        </label>
        <NumberField
          label="Step"
          suffix="%"
          min={1}
          max={20}
          value={settings.volumeStep}
          onChange={(v) => editor.updateSettings((s) => ({ volumeStep: v ?? s.volumeStep }))}
        />
      </div>
      <p className="mt-2 text-xs text-ink-muted">
        {settings.volumeKeys === 'playingApp'
          ? `The app playing media (or else the loudest one) gets the keys. Hold ${MODIFIERS} for the system volume. Windows won't show its volume popup for these.`
          : 'Pick “the playing app” to turn a video down without touching everything else.'}
      </p>
    </>
  )
}

function Recent({ recent }: { recent: RecentEntry[] }) {
  return (
    <Section title="Recent">
      {recent.length === 0 ? (
        <p className="text-ink-muted">Press ⏮ or ⏭ and it shows up here.</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {recent.map((entry) => (
            <li key={entry.key} className="flex items-baseline justify-between gap-3">
              <span className="min-w-0 truncate">
                <span className="font-medium">{entry.summary}</span>
                {entry.title && <span className="text-ink-muted">{` · ${entry.title}`}</span>}
              </span>
              <span className="shrink-0 text-xs text-ink-muted tabular-nums">{entry.at.toLocaleTimeString()}</span>
            </li>
          ))}
        </ul>
      )}
    </Section>
  )
}
