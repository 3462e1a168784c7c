// The popup the tray icon opens: every media session as a card, and the per-application
// volumes. It polls only while it is shown and tells the program its height. Hidden, it does
// nothing: no polls, no timers, no renders. Its page loads with the window, long before the
// first show, so it fetches the lists once then: the window takes its final size while still
// hidden, and the first show paints the sessions at once.
import { useEffect, useRef, useState } from 'react'
import { getStatus, hideMixer, openSettings } from '../shared/bridge'
import { AudioAppList } from '../shared/components/AudioAppList'
import { DisclosureIcon, GearIcon } from '../shared/components/icons'
import { asAppStatus } from '../shared/decode'
import { useAudioApps } from '../shared/hooks/useAudioApps'
import { useHostEvent } from '../shared/hooks/useHostEvent'
import { useNowPlaying } from '../shared/hooks/useNowPlaying'
import { usePageVisible } from '../shared/hooks/usePageVisible'
import { useVolumeOpen } from '../shared/hooks/useVolumeOpen'
import { MixerLive } from './mixerLive'
import { SessionList } from './SessionList'
import { useFitMixer } from './useFitMixer'

export const POLL_MS = 1000

export function MixerView() {
  const [shown, setShown] = useState(false)
  const [appVolume, setAppVolume] = useState(false)
  const [volumeOpen, flipVolumeOpen] = useVolumeOpen()
  const [volumeError, setVolumeError] = useState<string | null>(null)
  // Shown and on screen: a hidden page keeps no poll timer either.
  const live = usePageVisible() && shown
  const sessions = useNowPlaying(live, POLL_MS)
  const audio = useAudioApps(live && appVolume && volumeOpen, POLL_MS)
  const { refresh: refreshSessions } = sessions
  const { refresh: refreshAudio } = audio

  useEffect(() => {
    refreshSessions(true)
    refreshAudio(true)
  }, [refreshSessions, refreshAudio])

  useEffect(() => {
    getStatus()
      .then(asAppStatus)
      .then((status) => setAppVolume(status.appVolume))
      // Without a status the mixer leaves out the volume section, as for a program without
      // per-app volume; the sessions do not depend on it, and the popup has no place for why.
      .catch(() => {})
  }, [])

  useEffect(() => {
    // The window's own blur only: focus moving between elements of the page does not bubble here.
    const onBlur = (e: FocusEvent) => {
      if (e.target === window) setShown(false)
    }
    const onKey = (e: KeyboardEvent) => {
      // A refused hide leaves the mixer open, which the user sees; it still hides when it
      // loses focus, and the page has nothing to add.
      if (e.key === 'Escape') hideMixer().catch(() => {})
    }
    window.addEventListener('blur', onBlur)
    window.addEventListener('keydown', onKey)
    return () => {
      window.removeEventListener('blur', onBlur)
      window.removeEventListener('keydown', onKey)
    }
  }, [])

  useHostEvent('mixer-shown', () => {
    setShown(true)
    setVolumeError(null)
    audio.refresh(true)
    sessions.refresh(true)
  })

  const root = useRef<HTMLElement>(null)
  useFitMixer(root)

  const onVolumeHeading = () => {
    if (!volumeOpen) audio.refresh(true)
    flipVolumeOpen()
  }
  const volumeText = volumeError ?? audio.error

  return (
    <main ref={root} className="flex flex-col gap-2 p-3 text-sm text-ink select-none" data-idle={live ? undefined : ''}>
      <header className="flex items-center justify-between">
        <h1 className="text-[13px] font-semibold">Now playing</h1>
        <button
          type="button"
          className="flex size-7 items-center justify-center rounded-full text-ink-muted hover:bg-wash hover:text-ink focus-visible:outline-2 focus-visible:outline-action"
          aria-label="Settings"
          title="Settings"
          // The settings window not opening is plain to see, and a click tries again; a text in
          // the popup would add nothing.
          onClick={() => openSettings().catch(() => {})}
        >
          <GearIcon />
        </button>
      </header>
      {sessions.error !== null && <p className="text-xs text-red-600">{sessions.error}</p>}
      <MixerLive value={live}>
        <SessionList sessions={sessions.sessions} fetchedAt={sessions.fetchedAt} onChanged={sessions.refresh} />
      </MixerLive>
      {appVolume && (
        <section className="flex flex-col gap-2">
          <h2 className="mt-1">
            <button
              type="button"
              className="flex w-full items-center gap-1.5 rounded-md py-0.5 text-left text-[13px] font-semibold focus-visible:outline-2 focus-visible:outline-action"
              aria-expanded={volumeOpen}
              onClick={onVolumeHeading}
            >
              <DisclosureIcon open={volumeOpen} />
              Volume
            </button>
          </h2>
          {volumeOpen && (
            <>
              {volumeText !== null && <p className="text-xs text-red-600">{volumeText}</p>}
              <div className="glass-card p-3">
                <AudioAppList apps={audio.apps} onChanged={audio.refresh} onError={setVolumeError} />
              </div>
            </>
          )}
        </section>
      )}
    </main>
  )
}
