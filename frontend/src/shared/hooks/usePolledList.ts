import { useCallback, useEffect, useRef, useState } from 'react'
import { errorText } from '../helpers'
import { useLatest } from './useLatest'

/**
 * Keeps items in the order in which they were first shown: known keys keep their previous
 * relative order, new ones follow in the answer's order. Returns the sorted list and its keys.
 */
export function keepOrder<T>(items: T[], keyOf: (item: T) => string, previous: readonly string[]): [T[], string[]] {
  const rank = new Map(previous.map((key, i) => [key, i]))
  const sorted = items
    .map((item, i) => ({ item, i, rank: rank.get(keyOf(item)) ?? previous.length }))
    .sort((a, b) => a.rank - b.rank || a.i - b.i)
    .map((entry) => entry.item)
  return [sorted, sorted.map(keyOf)]
}

/**
 * Runs `tick` at once and then every `intervalMs` while `active`, as a chain of timers that
 * never waits for an answer. A tick only calls while the page is visible.
 */
export function usePollChain(active: boolean, intervalMs: number, tick: () => void): void {
  const tickRef = useLatest(tick)
  useEffect(() => {
    if (!active) return
    let timer: ReturnType<typeof setTimeout> | undefined
    const run = () => {
      if (document.visibilityState === 'visible') tickRef.current()
      timer = setTimeout(run, intervalMs)
    }
    run()
    return () => clearTimeout(timer)
  }, [active, intervalMs, tickRef])
}

export interface PolledList<T> {
  items: T[]
  /** Page time of the last successful answer, 0 before the first. */
  fetchedAt: number
  error: string | null
  refresh: (reset?: boolean) => void
}

/** A list fetched by `fetch`, polled while active, in first-seen order, last answer wins. */
export function usePolledList<T>(
  active: boolean,
  intervalMs: number,
  fetch: () => Promise<T[]>,
  keyOf: (item: T) => string,
): PolledList<T> {
  const [state, setState] = useState<Omit<PolledList<T>, 'refresh'>>({ items: [], fetchedAt: 0, error: null })
  const order = useRef<string[]>([])
  const fetchRef = useLatest(fetch)
  const keyRef = useLatest(keyOf)

  const refresh = useCallback(
    (reset = false) => {
      let call: Promise<T[]>
      try {
        call = fetchRef.current()
      } catch (e) {
        call = Promise.reject(e)
      }
      call.then(
        (answer) => {
          if (reset) order.current = []
          const [items, keys] = keepOrder(answer, keyRef.current, order.current)
          order.current = keys
          setState({ items, fetchedAt: Date.now(), error: null })
        },
        (reason) => setState((s) => ({ ...s, error: errorText(reason) })),
      )
    },
    [fetchRef, keyRef],
  )

  usePollChain(active, intervalMs, () => refresh())
  return { ...state, refresh }
}
