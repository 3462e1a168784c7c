import { useCallback, useRef } from 'react'
import { useLatest } from './useLatest'

/**
 * A sender with at most one call in flight: a value that comes while a call runs waits, and a
 * newer one replaces it. The newest `send` given is the one used. Failures are swallowed here;
 * `send` handles its own.
 */
export function useLatestOnly<T>(send: (value: T) => Promise<unknown>): (value: T) => void {
  const sendRef = useLatest(send)
  const state = useRef<{ busy: boolean; pending: { value: T } | null }>({ busy: false, pending: null })

  return useCallback(
    (value: T) => {
      const s = state.current
      if (s.busy) {
        s.pending = { value }
        return
      }
      const run = (next: T) => {
        s.busy = true
        let call: Promise<unknown>
        try {
          call = Promise.resolve(sendRef.current(next))
        } catch (e) {
          call = Promise.reject(e)
        }
        call
          // `send` reports its own failures; a failed call here only makes way for the next value.
          .catch(() => {})
          .then(() => {
            const waiting = s.pending
            s.pending = null
            if (waiting) run(waiting.value)
            else s.busy = false
          })
      }
      run(value)
    },
    [sendRef],
  )
}
