import { useCallback, useEffect, useRef } from 'react'

/**
 * A sender with at most one call in flight: a value that comes while a call runs waits, and a
 * newer one replaces it. The newest `send` given is the one used. Failures are swallowed here;
 * `send` handles its own.
 */
export function useLatestOnly<T>(send: (value: T) => Promise<unknown>): (value: T) => void {
  const sendRef = useRef(send)
  useEffect(() => {
    sendRef.current = send
  })
  const state = useRef<{ busy: boolean; pending: { value: T } | null }>({ busy: false, pending: null })

  const run = useCallback((value: T) => {
    state.current.busy = true
    let call: Promise<unknown>
    try {
      call = Promise.resolve(sendRef.current(value))
    } catch (e) {
      call = Promise.reject(e)
    }
    call
      .catch(() => {})
      .then(() => {
        const next = state.current.pending
        state.current.pending = null
        if (next) run(next.value)
        else state.current.busy = false
      })
  }, [])

  return useCallback(
    (value: T) => {
      if (state.current.busy) state.current.pending = { value }
      else run(value)
    },
    [run],
  )
}
