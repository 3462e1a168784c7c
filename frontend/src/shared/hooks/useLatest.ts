import { useEffect, useRef } from 'react'

/**
 * A ref to the newest value a render gave, for timers, listeners and answers that outlive the
 * render that set them up: they call what the component holds now, not what it held then.
 * Updated after the render commits, so a render that is thrown away never leaks into it.
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value)
  useEffect(() => {
    ref.current = value
  })
  return ref
}
