// The settings window: every setting, what a key will do to each session and why, the
// per-application rules and volume, the recent actions and start with the system.
import { useCallback, useEffect, useRef, useState } from 'react'
import { autostartIsEnabled, getSessions, getStatus, setAutostartEnabled } from '../shared/bridge'
import { AudioAppList } from '../shared/components/AudioAppList'
import { asAppStatus, asBoolean, asMediaAction, asMediaTargets } from '../shared/decode'
import { errorText } from '../shared/helpers'
import { useAudioApps } from '../shared/hooks/useAudioApps'
import { useHostEvent } from '../shared/hooks/useHostEvent'
import { usePollChain } from '../shared/hooks/usePolledList'
import type { AppStatus, MediaTarget } from '../shared/types'
import { Header } from './Header'
import { JumpLengths } from './JumpLengths'
import { withRecent, type RecentEntry } from './logic'
import { Notice } from './Notice'
import { PlayingNow } from './PlayingNow'
import { Recent } from './Recent'
import { Rules } from './Rules'
import { Section } from './Section'
import { Toggle } from './Toggle'
import { useSettingsEditor } from './useSettingsEditor'
import { VolumeKeys } from './VolumeKeys'

export const SESSIONS_POLL_MS = 2000
const AUDIO_POLL_MS = 2000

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
    // Without a status the view shows what it can: no hook notice, no app volume. The next
    // status-changed event asks again; a failed load has nothing the user could act on.
    getStatus()
      .then(asAppStatus)
      .then(setStatus, () => {})
  }, [])

  useEffect(() => {
    reload()
    loadStatus()
    autostartIsEnabled()
      .then((on) => asBoolean('autostart_is_enabled', on))
      // Unanswered, the start-with-the-system row stays hidden rather than show a guess.
      .then(setAutostart, () => {})
  }, [reload, loadStatus])

  useHostEvent('settings-changed', reload)
  useHostEvent('status-changed', loadStatus)
  useHostEvent('media-action', (e) => {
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
