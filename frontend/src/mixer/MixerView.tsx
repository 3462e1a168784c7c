// The popup the tray icon opens: every media session as a card, and the per-application
// volumes. It polls only while it is shown and tells the program its height. Hidden, it does
// nothing: no polls, no timers, no renders. Its page loads with the window, long before the
// first show, so it fetches the lists once then: the window takes its final size while still
// hidden, and the first show paints the sessions at once.
import { useCallback, useRef, useState } from 'react'
import { useHostEvent } from '../shared/hooks/useHostEvent'
import { usePageVisible } from '../shared/hooks/usePageVisible'
import { MixerHeader } from './MixerHeader'
import { MixerLive } from './mixerLive'
import { SessionList } from './SessionList'
import { useFitMixer } from './useFitMixer'
import { useMixerDismissal } from './useMixerDismissal'
import { useMixerLists } from './useMixerLists'
import { VolumeSection } from './VolumeSection'

export function MixerView() {
  const [shown, setShown] = useState(false)
  const [volumeError, setVolumeError] = useState<string | null>(null)
  // Shown and on screen: a hidden page keeps no poll timer either.
  const live = usePageVisible() && shown
  const { sessions, audio, appVolume, volumeOpen, toggleVolume } = useMixerLists(live)

  useMixerDismissal(useCallback(() => setShown(false), []))

  useHostEvent('mixer-shown', () => {
    setShown(true)
    setVolumeError(null)
    audio.refresh(true)
    sessions.refresh(true)
  })

  const root = useRef<HTMLElement>(null)
  useFitMixer(root)

  return (
    <main ref={root} className="flex flex-col gap-2 p-3 text-sm text-ink select-none" data-idle={live ? undefined : ''}>
      <MixerHeader />
      {sessions.error !== null && <p className="text-xs text-red-600">{sessions.error}</p>}
      <MixerLive value={live}>
        <SessionList sessions={sessions.sessions} fetchedAt={sessions.fetchedAt} onChanged={sessions.refresh} />
      </MixerLive>
      {appVolume && (
        <VolumeSection
          open={volumeOpen}
          onToggle={toggleVolume}
          apps={audio.apps}
          error={volumeError ?? audio.error}
          onChanged={audio.refresh}
          onError={setVolumeError}
        />
      )}
    </main>
  )
}
