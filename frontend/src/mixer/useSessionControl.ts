import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { dismissMedia, tunedock } from '../shared/bridge'
import { errorText } from '../shared/helpers'
import type { Control, NowPlayingSession } from '../shared/types'
import { useRateControl, type RateControl, type SendControl } from './useRateControl'

/** After a control the list is refreshed at once and again this much later, when it has settled. */
export const SETTLE_REFRESH_MS = 400

export interface SessionControl {
  /** The last control's failure, shown on the card until a control succeeds. */
  error: string | null
  send: SendControl
  dismiss: () => void
  speed: RateControl
}

/**
 * What a card does: its controls and dismissal, each answer's text, and the refreshes of the
 * list that follow them. The card's `cardRef` takes Ctrl/Cmd + wheel for the speed.
 */
export function useSessionControl(
  cardRef: RefObject<HTMLElement | null>,
  session: NowPlayingSession,
  onChanged: () => void,
): SessionControl {
  const [error, setError] = useState<string | null>(null)
  const { appId, appName } = session
  const refreshTwice = useSettleRefresh(onChanged)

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

  const cannotChangeSpeed = useCallback(() => setError(`${appName} can't change speed`), [appName])
  const speed = useRateControl(cardRef, session, send, cannotChangeSpeed)

  const dismiss = () => {
    dismissMedia(appId)
      .catch((reason) => setError(errorText(reason)))
      .finally(() => onChanged())
  }

  return { error, send, dismiss, speed }
}

/**
 * Calls `onChanged` at once and again `SETTLE_REFRESH_MS` later. The later call is the card's
 * own: a card that is gone leaves none pending and starts none. An answer that comes after the
 * card went still refreshes the list at once, as its control may have changed it.
 */
function useSettleRefresh(onChanged: () => void): () => void {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>())
  const mounted = useRef(false)

  useEffect(() => {
    const pending = timers.current
    mounted.current = true
    return () => {
      mounted.current = false
      for (const timer of pending) clearTimeout(timer)
      pending.clear()
    }
  }, [])

  return useCallback(() => {
    onChanged()
    if (!mounted.current) return
    const timer = setTimeout(() => {
      timers.current.delete(timer)
      onChanged()
    }, SETTLE_REFRESH_MS)
    timers.current.add(timer)
  }, [onChanged])
}
