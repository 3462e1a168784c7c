import { useEffect } from 'react'
import { listen } from '../bridge'
import type { EventName, EventPayloads } from '../commands'
import type { HostEvent } from '../types'
import { useLatest } from './useLatest'

/**
 * Listens for a host event while the component is mounted; the event is one the program
 * declares, and the handler gets its declared payload. Removal waits for the registration,
 * so a quick unmount and remount (StrictMode) leaves exactly one listener.
 */
export function useHostEvent<E extends EventName>(
  event: E,
  handler: (event: HostEvent<EventPayloads[E]>) => void,
): void {
  const handlerRef = useLatest(handler)
  useEffect(() => {
    const registration = listen(event, (e) => handlerRef.current(e))
    registration.catch((reason) => console.warn(`listening to ${event} failed:`, reason))
    return () => {
      registration.then(
        (unlisten) => unlisten(),
        // Never registered, so nothing to remove; the failure was logged above.
        () => {},
      )
    }
  }, [event, handlerRef])
}
