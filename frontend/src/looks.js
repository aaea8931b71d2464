// Class lists of the looks that recur on both pages. They are written out in full
// so that the stylesheet build finds every utility it has to generate.

export const FIELD_BOX =
  'border-4 border-yellow-900 w-full h-auto block bg-transparent p-4 break-all rounded-2xl';

export const ACTION_BOX =
  'border-4 border-yellow-900 w-full h-auto block bg-yellow-700 p-4 break-all rounded-2xl text-center font-black cursor-pointer';

// The action box as it shows while it cannot be used: dark fill, dark text, and a
// not-allowed cursor that wins over cursor-pointer by coming later in the stylesheet.
export const DISABLED_ACTION_BOX =
  'border-4 border-yellow-900 w-full h-auto block bg-yellow-900 p-4 break-all rounded-2xl text-center font-black cursor-pointer text-gray-900 cursor-not-allowed';

export const NOTICE_BOX = {
  loading: 'text-yellow-700 font-medium p-3 bg-yellow-100 rounded-lg mb-4 break-words block',
  error: 'text-red-700 font-medium p-3 bg-red-100 rounded-lg mb-4 break-words block',
  success: 'text-green-700 font-medium p-3 bg-green-100 rounded-lg mb-4 break-words block',
};
