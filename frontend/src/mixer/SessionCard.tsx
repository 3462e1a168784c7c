import { useCallback, useContext, useRef, useState } from 'react'
import { dismissMedia, tunedock } from '../shared/bridge'
import { PlayingBars } from '../shared/components/PlayingBars'
import { CloseIcon, JumpIcon, NextIcon, PauseIcon, PlayIcon, PreviousIcon } from '../shared/components/icons'
import { errorText } from '../shared/helpers'
import { useLivePosition } from '../shared/hooks/useLivePosition'
import type { Control, NowPlayingSession } from '../shared/types'
import { ArtTile } from './ArtTile'
import { isCardClick } from './clickRouting'
import { MixerLive } from './mixerLive'
import { SeekBar } from './SeekBar'
import { SpeedControl } from './SpeedControl'
import { TransportButton } from './TransportButton'
import { useRateControl } from './useRateControl'

/** After a control the list is refreshed at once and again this much later, when it has settled. */
export const SETTLE_REFRESH_MS = 400

export interface SessionCardProps {
  session: NowPlayingSession
  fetchedAt: number
  onChanged: () => void
}

export function SessionCard({ session, fetchedAt, onChanged }: SessionCardProps) {
  const [error, setError] = useState<string | null>(null)
  const card = useRef<HTMLLIElement>(null)
  const position = useLivePosition(session, fetchedAt, useContext(MixerLive))
  const { appId } = session

  const refreshTwice = useCallback(() => {
    onChanged()
    setTimeout(() => onChanged(), SETTLE_REFRESH_MS)
  }, [onChanged])

  const send = useCallback(
    (control: Control): Promise<boolean> =>
      tunedock(appId, control)
        .then(
          () => {
            setError(null)
            return true
          },
          (reason) => {
            setError(errorText(reason))
            return false
          },
        )
        .finally(refreshTwice),
    [appId, refreshTwice],
  )

  const cannotChangeSpeed = useCallback(() => setError(`${session.appName} can't change speed`), [session.appName])
  const speed = useRateControl(card, session, send, cannotChangeSpeed)

  const dismiss = () => {
    dismissMedia(appId)
      .catch((reason) => setError(errorText(reason)))
      .finally(() => onChanged())
  }

  const secondLine = [session.artist, session.appName].filter((t) => t !== '').join(' · ')
  const { playing } = session

  return (
    <li
      ref={card}
      className={`glass-card flex flex-col gap-2 p-3 ${session.keyTarget ? 'glass-card-target' : ''}`}
      title={session.keyTarget ? 'The media keys act on this' : 'Click to make the media keys act on this'}
      onClick={(e) => {
        if (isCardClick(e.target, e.currentTarget)) send({ type: 'select' })
      }}
    >
      <div className="flex items-center gap-2.5">
        <ArtTile session={session} onClick={() => send({ type: 'focus' })} />
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <div className="flex min-w-0 items-center gap-1.5">
            {playing && <PlayingBars />}
            {/* Texts of the media take their own direction, so a right-to-left title keeps its
                start in view and loses its end to the ellipsis. */}
            <span dir="auto" className="min-w-0 truncate text-[13px] font-semibold" title={session.title || undefined}>
              {session.title || 'Untitled'}
            </span>
          </div>
          <span dir="auto" className="min-w-0 truncate text-xs text-ink-muted">
            {secondLine}
          </span>
        </div>
        {session.canSetRate && <SpeedControl rate={speed.rate} onChange={speed.set} />}
        <button
          type="button"
          className="flex size-6 shrink-0 items-center justify-center self-start rounded-full text-ink-muted hover:bg-wash hover:text-ink focus-visible:outline-2 focus-visible:outline-action"
          aria-label="Hide until it plays again"
          title="Hide until it plays again"
          onClick={dismiss}
        >
          <CloseIcon />
        </button>
      </div>
      {session.durationMs !== null && position !== null && (
        <SeekBar
          position={position}
          duration={session.durationMs}
          enabled={session.canSeek}
          onSeek={(positionMs) => send({ type: 'seekTo', positionMs })}
        />
      )}
      <div className="flex items-center justify-center gap-3">
        <TransportButton label="Previous track" disabled={!session.canPrev} onClick={() => send({ type: 'previous' })}>
          <PreviousIcon />
        </TransportButton>
        <TransportButton
          label={`Back ${session.backSeconds} seconds`}
          disabled={!session.canSeek}
          onClick={() => send({ type: 'back' })}
        >
          <JumpIcon seconds={session.backSeconds} back />
        </TransportButton>
        <TransportButton
          label={playing ? 'Pause' : 'Play'}
          disabled={!session.canPlayPause}
          primary={playing}
          solid={!playing}
          onClick={() => send({ type: 'playPause' })}
        >
          {playing ? <PauseIcon /> : <PlayIcon />}
        </TransportButton>
        <TransportButton
          label={`Forward ${session.forwardSeconds} seconds`}
          disabled={!session.canSeek}
          onClick={() => send({ type: 'forward' })}
        >
          <JumpIcon seconds={session.forwardSeconds} back={false} />
        </TransportButton>
        <TransportButton label="Next track" disabled={!session.canNext} onClick={() => send({ type: 'next' })}>
          <NextIcon />
        </TransportButton>
      </div>
      {error !== null && <p className="text-xs text-red-600">{error}</p>}
    </li>
  )
}
