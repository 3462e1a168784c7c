import { SPEED_POPOVER_ATTR } from './SpeedControl'

const OWN_CLICKS = `button, input, [${SPEED_POPOVER_ATTR}]`

/**
 * Whether a click on a card is the card's own ("select"): a click inside one of its buttons,
 * inputs or its speed popover belongs to that element.
 */
export function isCardClick(target: EventTarget | null, card: Element): boolean {
  if (!(target instanceof Element) || !card.contains(target)) return false
  const owner = target.closest(OWN_CLICKS)
  return owner === null || !card.contains(owner)
}
