import { JumpIcon, NextIcon, PauseIcon, PlayIcon, PreviousIcon } from '../shared/components/icons'
import type { NowPlayingSession } from '../shared/types'
import { TransportButton } from './TransportButton'
import type { SendControl } from './useRateControl'

export interface TransportRowProps {
  session: NowPlayingSession
  send: SendControl
}

/** A card's row of track and play controls, each disabled where the session cannot do it. */
export function TransportRow({ session, send }: TransportRowProps) {
  const { playing } = session
  return (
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
  )
}
