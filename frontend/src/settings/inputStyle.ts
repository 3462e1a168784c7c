/** The look shared by the view's number fields, the rule's text field and both choices. */
export const INPUT_CLASS =
  'w-full rounded-md border border-neutral-300 bg-white px-2 py-1.5 outline-none focus:border-action dark:border-neutral-600 dark:bg-neutral-800'
